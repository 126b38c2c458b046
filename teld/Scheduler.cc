#include "teld/Scheduler.h"

#include <algorithm>
#include <limits>

namespace teld {

namespace {

// Seconds as a clock duration, saturated so that a huge setting means "not
// in this process's lifetime" instead of overflowing.
Scheduler::Clock::duration Seconds(int64_t seconds) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max() / 1000000000 / 4;
  return std::chrono::seconds(std::clamp<int64_t>(seconds, 0, kMax));
}

}  // namespace

Scheduler::~Scheduler() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    entries_.clear();
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

Scheduler::TaskId Scheduler::RunOnce(int64_t delaySeconds,
                                     std::function<void()> task) {
  return Add(delaySeconds, 0, std::move(task));
}

Scheduler::TaskId Scheduler::RunRepeating(int64_t periodSeconds,
                                          std::function<void()> task) {
  return Add(periodSeconds, std::max<int64_t>(periodSeconds, 1), std::move(task));
}

Scheduler::TaskId Scheduler::Add(int64_t delaySeconds, int64_t periodSeconds,
                                 std::function<void()> task) {
  std::lock_guard<std::mutex> lock(mutex_);
  const TaskId id = nextId_++;
  entries_[id] = Entry{Clock::now() + Seconds(delaySeconds),
                       Seconds(periodSeconds), std::move(task)};
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  wake_.notify_all();
  return id;
}

void Scheduler::Cancel(TaskId id) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.erase(id);
  wake_.notify_all();
}

void Scheduler::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    auto next = std::min_element(
        entries_.begin(), entries_.end(),
        [](const auto& a, const auto& b) { return a.second.due < b.second.due; });
    if (next == entries_.end()) {
      wake_.wait(lock);
      continue;
    }
    // A copy: the entry may be cancelled while this thread waits.
    const Clock::time_point due = next->second.due;
    if (Clock::now() < due) {
      wake_.wait_until(lock, due);
      continue;
    }
    std::function<void()> task = next->second.task;
    if (next->second.period == Clock::duration::zero()) {
      entries_.erase(next);
    } else {
      next->second.due = Clock::now() + next->second.period;
    }
    lock.unlock();
    task();
    lock.lock();
  }
}

}  // namespace teld
