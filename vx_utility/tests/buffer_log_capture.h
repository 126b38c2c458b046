#ifndef VX_UTILITY_TESTS_BUFFER_LOG_CAPTURE_H_
#define VX_UTILITY_TESTS_BUFFER_LOG_CAPTURE_H_

#include <string>
#include <utility>
#include <vector>

#include "vx_utility/logging.h"

namespace vx_utility {
namespace testing {

// Collects every log line while alive, then puts the previous sink back.
class BufferLogCapture : public LogSink {
 public:
  BufferLogCapture() : previous_(LogMessage::GetCurrentLogSink()) {
    LogMessage::AddLogSink(this);
  }
  ~BufferLogCapture() override { LogMessage::AddLogSink(previous_); }

  void OnLogMessage(const char* text, LoggingSeverity severity) override {
    lines_.emplace_back(text, severity);
  }
  void SetDumpScopeLog(bool) override {}

  // True when a line of this severity carries `text`.
  bool Has(const std::string& text, LoggingSeverity severity) const {
    for (const auto& line : lines_) {
      if (line.second == severity && line.first.find(text) != std::string::npos)
        return true;
    }
    return false;
  }
  size_t Count() const { return lines_.size(); }
  void Reset() { lines_.clear(); }

 private:
  LogSink* previous_;
  std::vector<std::pair<std::string, LoggingSeverity>> lines_;
};

}  // namespace testing
}  // namespace vx_utility

#endif  // VX_UTILITY_TESTS_BUFFER_LOG_CAPTURE_H_
