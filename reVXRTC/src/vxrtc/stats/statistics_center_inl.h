#ifndef VXRTC_STATS_STATISTICS_CENTER_INL_H_
#define VXRTC_STATS_STATISTICS_CENTER_INL_H_

// Template members of StatiscsCenter, for its own source files only.

#include <utility>

#include "vxrtc/stats/statistics_center.h"
#include "vx_utility/logging.h"

namespace vxrtc {

// A window record closes once it covers this many milliseconds.
constexpr int64_t kStatsWindowMs = 14901;

template <typename Body>
bool StatiscsCenter::TryPushTask(Body body) {
  const int64_t capacity = static_cast<int64_t>(vx_utility::TaskHandler::kQueueCapacity);
  if (queued_tasks_.fetch_add(1, std::memory_order_acq_rel) >= capacity) {
    queued_tasks_.fetch_sub(1, std::memory_order_acq_rel);
    return false;
  }
  vx_utility::Task task(0, [this, body = std::move(body)]() mutable {
    queued_tasks_.fetch_sub(1, std::memory_order_acq_rel);
    return body();
  });
  if (!task_handler_.PushTask(task)) {
    queued_tasks_.fetch_sub(1, std::memory_order_acq_rel);
    return false;
  }
  return true;
}

template <typename Body>
void StatiscsCenter::PostEvent(const char* function, Body body, bool check_inited) {
  if (check_inited && !inited_.load(std::memory_order_acquire)) {
    vx_utility::LogMessage(__FILE__, function, __LINE__, vx_utility::LS_ERROR).stream()
        << "non_inited";
    return;
  }
  const bool queued = TryPushTask([body = std::move(body)]() mutable {
    body();
    return true;
  });
  if (!queued) {
    dropped_events_.fetch_add(1, std::memory_order_relaxed);
    vx_utility::LogMessage(__FILE__, function, __LINE__, vx_utility::LS_WARNING).stream()
        << "failed in task_handler_.PushTask";
  }
}

template <typename Category, typename Watches>
void StatiscsCenter::GenerateCategory(
    Json::Value& document, Category& category, const Watches& watches,
    bool (StatiscsCenter::*fold)(typename Category::Latest&, const typename Category::Latest&),
    bool (StatiscsCenter::*derive)(typename Category::Latest&)) {
  using Latest = typename Category::Latest;
  category.Generate(
      document, current_period_ms_, watches,
      [this, fold](Latest& window, const Latest& period) { (this->*fold)(window, period); },
      [this, derive](Latest& record) {
        if (derive != nullptr) (this->*derive)(record);
      });
}

// Adds the period's duration to the window's; true when the window is then
// long enough to close.
template <typename Record>
bool AddDuration(Record& window, const Record& period) {
  window.duration_ms += period.duration_ms;
  return window.duration_ms >= kStatsWindowMs;
}

template <typename T>
void KeepMax(T& into, T value) {
  if (value > into) into = value;
}

template <typename T>
void KeepMin(T& into, T value) {
  if (value < into) into = value;
}

}  // namespace vxrtc

#endif  // VXRTC_STATS_STATISTICS_CENTER_INL_H_
