// Collects the socket library's log lines while it lives, in either build:
// the kernel's through the foundation's sink, the meeting library's through
// its own (the sink it replaces still gets every line).
#ifndef ZORVIK_NET_TESTS_LOG_CAPTURE_H_
#define ZORVIK_NET_TESTS_LOG_CAPTURE_H_

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "vx_utility/logging.h"
#ifdef ZORVIK_NET_MEETING
#include "dovra/session/log_output.h"
#else
#include "zorvik/foundation/kernel_log.h"
#endif

namespace zorvik_net_test {

class LogCapture : public vx_utility::LogSink {
 public:
  LogCapture() {
#ifdef ZORVIK_NET_MEETING
    previous_ = DOVRA_DEBUG_OUT::g_logsink.load();
    DbgSetLogSink(this);
#else
    SetLogSink(this);
#endif
  }
  ~LogCapture() override {
#ifdef ZORVIK_NET_MEETING
    DbgSetLogSink(previous_);
#else
    SetLogSink(nullptr);
#endif
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  void OnLogMessage(const char* text, vx_utility::LoggingSeverity severity) override {
    if (previous_) previous_->OnLogMessage(text, severity);
    std::lock_guard<std::mutex> lock(mutex_);
    text_ += text;
    changed_.notify_all();
  }
  void SetDumpScopeLog(bool) override {}

  // Waits until a line holding `needle` came; false after timeout_ms.
  bool WaitFor(const std::string& needle, int timeout_ms = 60000) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [&] { return text_.find(needle) != std::string::npos; });
  }
  std::string Text() {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }

 private:
  vx_utility::LogSink* previous_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string text_;
};

}  // namespace zorvik_net_test

#endif  // ZORVIK_NET_TESTS_LOG_CAPTURE_H_
