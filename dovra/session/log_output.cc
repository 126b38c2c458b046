#include "dovra/session/log_output.h"

#include <unistd.h>

#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <mutex>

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

// Counts the calls inside a sink, so that replacing the sink can wait for
// the calls into the one it replaced. Calls that began before the latest
// replacement are "retired"; a replacement waits until none is left, and
// calls that begin meanwhile reach the new sink without delaying it.
class SinkCalls {
 public:
  // The sink to call now, or null; every non-null result is paired with
  // Leave(generation).
  vx_utility::LogSink* Enter(uint64_t* generation) {
    std::lock_guard<std::mutex> lock(mutex_);
    vx_utility::LogSink* sink = g_logsink.load();
    if (!sink || !g_bDebugToFile.load()) return nullptr;
    *generation = generation_;
    ++current_calls_;
    return sink;
  }

  void Leave(uint64_t generation) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (generation == generation_) {
      --current_calls_;
    } else if (--retired_calls_ == 0) {
      drained_.notify_all();
    }
  }

  void Replace(vx_utility::LogSink* sink, bool wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    g_logsink.store(sink);
    g_bDebugToFile.store(sink != nullptr);
    ++generation_;
    retired_calls_ += current_calls_;
    current_calls_ = 0;
    if (wait) drained_.wait(lock, [this] { return retired_calls_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable drained_;
  uint64_t generation_ = 0;
  int current_calls_ = 0;
  int retired_calls_ = 0;
};

// Never destroyed: threads may still log while the process exits.
SinkCalls& Calls() {
  static SinkCalls* calls = new SinkCalls;
  return *calls;
}

// How deep this thread is inside sink calls.
thread_local int t_sink_depth = 0;

}  // namespace

void DbgSetLogSink(void* sink) {
  Calls().Replace(static_cast<vx_utility::LogSink*>(sink), t_sink_depth == 0);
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

  uint64_t generation = 0;
  vx_utility::LogSink* sink = Calls().Enter(&generation);
  if (!sink) return 0;
  ++t_sink_depth;
  sink->OnLogMessage(line, vx_utility::LS_INFO);
  --t_sink_depth;
  Calls().Leave(generation);
  const size_t length = static_cast<size_t>(stamp) + (text < 0 ? 0 : static_cast<size_t>(text));
  return static_cast<int>(length < kMaxLineLength ? length : kMaxLineLength);
}

int printlogger(const wchar_t*, ...) { return 0; }
