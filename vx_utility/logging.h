#ifndef VX_UTILITY_LOGGING_H_
#define VX_UTILITY_LOGGING_H_

#include <cstdint>
#include <sstream>
#include <string>

namespace vx_utility {

enum LoggingSeverity : int32_t {
  LS_SCOPE_DETAIL = -1,
  LS_SENSITIVE = 0,
  LS_VERBOSE = 1,
  LS_INFO = 2,
  LS_WARNING = 3,
  LS_ERROR = 4,
  LS_NONE = 5,
  // Printed like their plain counterparts, but pass every threshold up to
  // their own number, so they reach standard error by default.
  LS_INFO_FORCED = 102,
  LS_WARNING_FORCED = 103,
  LS_ERROR_FORCED = 104,
};

extern const char LS_SCOPE_DETAIL_NAME[];
extern const char LS_SENSITIVE_NAME[];
extern const char LS_VERBOSE_NAME[];
extern const char LS_INFO_NAME[];
extern const char LS_WARNING_NAME[];
extern const char LS_ERROR_NAME[];
extern const char LS_NONE_NAME[];
extern const char LS_UNKNOWN_NAME[];

// Receives every complete log line (prefix and final newline included) on the
// thread that logged it; implementations must be thread-safe.
class LogSink {
 public:
  virtual ~LogSink() {}
  virtual void OnLogMessage(const char* text, LoggingSeverity severity) = 0;
  virtual void SetDumpScopeLog(bool enable) = 0;
};

// One log line: built on the caller's stack for one statement, delivered by
// the destructor to standard error (above the threshold) and to the sink.
class LogMessage : public std::ostringstream {
 public:
  LogMessage(const char* file, const char* function, int line,
             LoggingSeverity severity);
  ~LogMessage() override;

  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;

  std::ostream& stream() { return *this; }

  static void SetLoggingTag(const char* tag);
  static void LogToDebug(LoggingSeverity minimum);
  // Installs the one sink (not owned), replacing any earlier one; null
  // removes it.
  static void AddLogSink(LogSink* sink);
  static LogSink* GetCurrentLogSink();
  static void DumpScopeLog(bool enable);
  // Seconds since the library was loaded, on the monotonic clock.
  static double DiffTime();
  static void OutputToDebug(const std::string& text, LoggingSeverity severity);

  static std::string g_log_tag;
  static LoggingSeverity g_min_sev_;
  static LogSink* g_sink_;

 private:
  LoggingSeverity severity_;
};

const char* SeverityName(LoggingSeverity severity);

// Pointer just behind the later of the last '/' and '\'; the path itself
// when it holds neither.
const char* FilenameFromPath(const char* path);

// printf-style formatting bounded to size - 2 characters plus a terminating
// zero (the last byte of the buffer is never written). Returns false and logs
// a warning when the text had to be cut or could not be formatted.
bool GenerateDebugLogString(char* buffer, uint32_t size, const char* format,
                            ...) __attribute__((format(printf, 3, 4)));

// False when count is 0 or any of the count pointer arguments is null.
bool check_pointers(unsigned count, ...);

}  // namespace vx_utility

#define VX_LOG(sev)                                                   \
  ::vx_utility::LogMessage(__FILE__, __func__, __LINE__, ::vx_utility::sev) \
      .stream()

#define VX_LOGF(sev, ...)                                                \
  do {                                                                   \
    char vx_logf_buf_[1024] = {0};                                       \
    ::vx_utility::GenerateDebugLogString(vx_logf_buf_,                   \
                                         sizeof vx_logf_buf_, __VA_ARGS__); \
    VX_LOG(sev) << vx_logf_buf_;                                         \
  } while (0)

#endif  // VX_UTILITY_LOGGING_H_
