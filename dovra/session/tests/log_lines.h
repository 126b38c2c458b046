// The session library's log lines, kept for counting.
#ifndef DOVRA_SESSION_TESTS_LOG_LINES_H_
#define DOVRA_SESSION_TESTS_LOG_LINES_H_

#include <mutex>
#include <string>
#include <vector>

#include "vx_utility/logging.h"

namespace dovra_test {

class Lines : public vx_utility::LogSink {
 public:
  void OnLogMessage(const char* text, vx_utility::LoggingSeverity) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(text);
  }
  void SetDumpScopeLog(bool) override {}
  // How many lines hold `text`.
  int Count(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const auto& line : lines_) n += line.find(text) != std::string::npos;
    return n;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace dovra_test

#endif  // DOVRA_SESSION_TESTS_LOG_LINES_H_
