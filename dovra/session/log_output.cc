#include "dovra/session/log_output.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "dovra/session/callback_gate.h"

namespace DOVRA_DEBUG_OUT {

std::atomic<vx_utility::LogSink*> g_logsink{nullptr};
std::atomic<bool> g_bDebugToFile{false};
int g_nTimeZoneBlending = 0;

}  // namespace DOVRA_DEBUG_OUT

namespace {

using DOVRA_DEBUG_OUT::g_bDebugToFile;
using DOVRA_DEBUG_OUT::g_logsink;

constexpr size_t kLineSize = 1024;
// The whole line, stamp included, keeps at most this many characters.
constexpr size_t kMaxLineLength = 1022;

// The sink's calls: replacing the sink waits for the calls into the one it
// replaced. Never destroyed: threads may still log while the process exits.
dovra::CallbackGate<vx_utility::LogSink*>& Calls() {
  static auto* calls = new dovra::CallbackGate<vx_utility::LogSink*>;
  return *calls;
}

}  // namespace

void DbgSetLogSink(void* sink) {
  auto* log_sink = static_cast<vx_utility::LogSink*>(sink);
  g_logsink.store(log_sink);
  g_bDebugToFile.store(log_sink != nullptr);
  Calls().Set(log_sink);
}

int printlogger(const char* format, ...) {
  if (!format || !g_bDebugToFile.load() || !g_logsink.load()) return 0;

  char line[kLineSize];
  const time_t now = time(nullptr) + DOVRA_DEBUG_OUT::g_nTimeZoneBlending;
  tm local{};
  localtime_r(&now, &local);
  const int stamp = snprintf(line, sizeof(line), "%02d:%02d:%02d [Dovra][%u] ", local.tm_hour, local.tm_min,
                             local.tm_sec, static_cast<unsigned>(getpid()));
  if (stamp < 0 || static_cast<size_t>(stamp) >= kMaxLineLength) return 0;
  va_list args;
  va_start(args, format);
  const int text = vsnprintf(line + stamp, kMaxLineLength + 1 - stamp, format, args);
  va_end(args);
  if (text < 0) line[stamp] = '\0';

  const bool delivered =
      Calls().Call([&line](vx_utility::LogSink* sink) { sink->OnLogMessage(line, vx_utility::LS_INFO); });
  if (!delivered) return 0;
  const size_t length = static_cast<size_t>(stamp) + (text < 0 ? 0 : static_cast<size_t>(text));
  return static_cast<int>(length < kMaxLineLength ? length : kMaxLineLength);
}

int printlogger(const wchar_t*, ...) { return 0; }
