#ifndef VXRTC_STATS_TESTS_STATS_TEST_SUPPORT_H_
#define VXRTC_STATS_TESTS_STATS_TEST_SUPPORT_H_

#include <json/json.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "vxrtc/stats/stats_observers.h"
#include "vx_utility/Clock.h"
#include "vx_utility/logging.h"

namespace vxrtc {
namespace testing {

// Keeps every delivered document with its arrival time on the monotonic
// clock; safe to read while the report thread delivers.
class DocumentCollector : public StatiscsCenterObserver {
 public:
  struct Delivery {
    Json::Value document;
    int64_t arrival_us;
  };

  void OnUpdateStatiscsInfo(const Json::Value* stats) override {
    std::lock_guard<std::mutex> lock(mutex_);
    deliveries_.push_back({*stats, vx_utility::MonotonicTimeInMicroseconds()});
    changed_.notify_all();
  }

  // Waits (bounded) until `count` documents have arrived.
  bool WaitFor(size_t count, int timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [&] { return deliveries_.size() >= count; });
  }
  std::vector<Delivery> Deliveries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return deliveries_;
  }
  size_t Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return deliveries_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Delivery> deliveries_;
};

// Collects log lines from any thread while alive.
class StatsLogCapture : public vx_utility::LogSink {
 public:
  StatsLogCapture() : previous_(vx_utility::LogMessage::GetCurrentLogSink()) {
    vx_utility::LogMessage::AddLogSink(this);
  }
  ~StatsLogCapture() override { vx_utility::LogMessage::AddLogSink(previous_); }

  void OnLogMessage(const char* text, vx_utility::LoggingSeverity severity) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.emplace_back(text, severity);
  }
  void SetDumpScopeLog(bool) override {}

  // Lines of this severity written under `function` that carry `text`.
  size_t Count(vx_utility::LoggingSeverity severity, const std::string& function,
               const std::string& text) const {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const auto& line : lines_) {
      if (line.second == severity && line.first.find("][" + function + "][") != std::string::npos &&
          line.first.find(text) != std::string::npos)
        ++n;
    }
    return n;
  }
  std::vector<std::string> Lines(const std::string& text) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> found;
    for (const auto& line : lines_)
      if (line.first.find(text) != std::string::npos) found.push_back(line.first);
    return found;
  }

 private:
  vx_utility::LogSink* previous_;
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, vx_utility::LoggingSeverity>> lines_;
};

// The objects of a document with this "type", in document order.
inline std::vector<Json::Value> ObjectsOfType(const Json::Value& document,
                                              const std::string& type) {
  std::vector<Json::Value> found;
  if (!document.isArray()) return found;
  for (const Json::Value& object : document)
    if (object["type"].asString() == type) found.push_back(object);
  return found;
}

}  // namespace testing
}  // namespace vxrtc

#endif  // VXRTC_STATS_TESTS_STATS_TEST_SUPPORT_H_
