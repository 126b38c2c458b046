#ifndef VXRTC_NETWORK_RTP_RTCP_TESTS_LOG_CAPTURE_H_
#define VXRTC_NETWORK_RTP_RTCP_TESTS_LOG_CAPTURE_H_

#include <mutex>
#include <string>
#include <vector>

#include "vx_utility/logging.h"

namespace vxrtc {
namespace testing {

// Collects every log line while it is alive, so a test can check the text a
// failure path reports.
class LogCapture : public vx_utility::LogSink {
 public:
  LogCapture() { vx_utility::LogMessage::AddLogSink(this); }
  ~LogCapture() override { vx_utility::LogMessage::AddLogSink(nullptr); }

  void OnLogMessage(const char* text, vx_utility::LoggingSeverity) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(text);
  }
  void SetDumpScopeLog(bool) override {}

  bool Contains(const std::string& needle) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& line : lines_) {
      if (line.find(needle) != std::string::npos) return true;
    }
    return false;
  }
  size_t Count(const std::string& needle) const {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const std::string& line : lines_) {
      if (line.find(needle) != std::string::npos) ++n;
    }
    return n;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace testing
}  // namespace vxrtc

#endif  // VXRTC_NETWORK_RTP_RTCP_TESTS_LOG_CAPTURE_H_
