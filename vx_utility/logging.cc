/*
 * Turns one log statement into one delivered line: the LogMessage constructor streams the prefix,
 * the caller adds the text, and the destructor ends the line and hands it out. Tag, threshold and
 * sink are static and shared by all messages; the tag is read at construction, the other two at
 * destruction. The formatter reports its own failures through LogMessage as well.
 */
#include "vx_utility/logging.h"

#include <cstdarg>
#include <cstdio>

#include "vx_utility/Clock.h"

namespace vx_utility {

const char LS_SCOPE_DETAIL_NAME[] = "DETAIL";
const char LS_SENSITIVE_NAME[] = "SENSITIVE";
const char LS_VERBOSE_NAME[] = "VERBOSE";
const char LS_INFO_NAME[] = "INFO";
const char LS_WARNING_NAME[] = "WARNING";
const char LS_ERROR_NAME[] = "ERROR";
const char LS_NONE_NAME[] = "NONE";
const char LS_UNKNOWN_NAME[] = "UNKNOWN";

namespace {

// Taken at load, with the tag, by static initialisation.
const int64_t g_start_time_ = MonotonicTimeInMicroseconds();

// The library's own lines carry the full signature as their function field.
const char kFormatterSignature[] =
    "bool vx_utility::GenerateDebugLogString(char *, uint32_t, const char *, "
    "...)";

}  // namespace

std::string LogMessage::g_log_tag = "vx_utility";
// At LS_NONE (5) a plain LS_ERROR (4) stays off standard error, while LS_ERROR_FORCED (104)
// passes.
LoggingSeverity LogMessage::g_min_sev_ = LS_NONE;
LogSink* LogMessage::g_sink_ = nullptr;

LogMessage::LogMessage(const char* /*file*/, const char* function, int line,
                       LoggingSeverity severity)
    : severity_(severity) {
  *this << "[" << g_log_tag << "][" << SeverityName(severity) << "]["
        << (function ? function : "") << "][" << line << "]";
}

LogMessage::~LogMessage() {
  *this << '\n';
  // The copy keeps the characters alive for both deliveries, since str() returns a temporary.
  const std::string text = str();
  if (static_cast<int32_t>(severity_) >= static_cast<int32_t>(g_min_sev_))
    OutputToDebug(text, severity_);
  // The sink gets the line whatever g_min_sev_ says, even when standard error stays quiet.
  if (LogSink* sink = g_sink_) sink->OnLogMessage(text.c_str(), severity_);
}

void LogMessage::SetLoggingTag(const char* tag) {
  g_log_tag = tag ? tag : "";
}

void LogMessage::LogToDebug(LoggingSeverity minimum) { g_min_sev_ = minimum; }

void LogMessage::AddLogSink(LogSink* sink) { g_sink_ = sink; }

LogSink* LogMessage::GetCurrentLogSink() { return g_sink_; }

void LogMessage::DumpScopeLog(bool enable) {
  if (LogSink* sink = g_sink_) sink->SetDumpScopeLog(enable);
}

double LogMessage::DiffTime() {
  return static_cast<double>(MonotonicTimeInMicroseconds() - g_start_time_) * 1e-6;
}

void LogMessage::OutputToDebug(const std::string& text,
                               LoggingSeverity /*severity*/) {
  fputs(text.c_str(), stderr);
  fflush(stderr);
}

const char* SeverityName(LoggingSeverity severity) {
  // Switching on the plain integer sends values outside the enumeration to the default branch too.
  switch (static_cast<int32_t>(severity)) {
    case LS_SCOPE_DETAIL:
      return LS_SCOPE_DETAIL_NAME;
    case LS_SENSITIVE:
      return LS_SENSITIVE_NAME;
    case LS_VERBOSE:
      return LS_VERBOSE_NAME;
    case LS_INFO:
    case LS_INFO_FORCED:
      return LS_INFO_NAME;
    case LS_WARNING:
    case LS_WARNING_FORCED:
      return LS_WARNING_NAME;
    case LS_ERROR:
    case LS_ERROR_FORCED:
      return LS_ERROR_NAME;
    case LS_NONE:
      return LS_NONE_NAME;
    default:
      return LS_UNKNOWN_NAME;
  }
}

const char* FilenameFromPath(const char* path) {
  if (!path) return path;
  const char* result = path;
  for (const char* p = path; *p; ++p) {
    // A path such as a/b/c.cc gives c.cc; one that ends in a separator gives an empty string.
    if (*p == '/' || *p == '\\') result = p + 1;
  }
  return result;
}

bool GenerateDebugLogString(char* buffer, uint32_t size, const char* format,
                            ...) {
  if (!buffer || !format) {
    LogMessage(__FILE__, kFormatterSignature, __LINE__, LS_ERROR).stream()
        << "parameters are nullptr";
    return false;
  }
  // Below 2 nothing can be written without touching the reserved last byte.
  if (size >= 2) {
    va_list args;
    va_start(args, format);
    // For size 1024 this gets 1023 and stores at most 1022 characters and the zero; a text of 1023
    // characters returns 1023 and fails the test below. The cut text stays in the buffer, so
    // VX_LOGF still logs its beginning.
    const int written = vsnprintf(buffer, size - 1, format, args);
    va_end(args);
    if (written >= 0 && static_cast<uint32_t>(written) < size - 1) return true;
  }
  LogMessage(__FILE__, kFormatterSignature, __LINE__, LS_WARNING).stream()
      << "buffer is not enough, buffer_size:" << size;
  return false;
}

bool check_pointers(unsigned count, ...) {
  if (count == 0) return false;
  va_list args;
  va_start(args, count);
  bool all_set = true;
  for (unsigned i = 0; i < count; ++i) {
    // Each argument is read as a pointer, so callers must pass real pointers, not a plain integer
    // 0.
    if (va_arg(args, const void*) == nullptr) {
      all_set = false;
      break;
    }
  }
  va_end(args);
  return all_set;
}

}  // namespace vx_utility
