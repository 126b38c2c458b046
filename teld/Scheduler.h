#ifndef TELD_SCHEDULER_H_
#define TELD_SCHEDULER_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace teld {

// Timers of the framework on a thread of its own, on the monotonic clock.
// Tasks run one after the other; the thread starts with the first task and
// is joined when the scheduler is destroyed, dropping tasks not yet due.
class Scheduler {
 public:
  using Clock = std::chrono::steady_clock;
  using TaskId = uint64_t;

  Scheduler() = default;
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Runs task once after delay seconds (0 or more).
  TaskId RunOnce(int64_t delaySeconds, std::function<void()> task);
  // Runs task every period seconds (1 or more) until cancelled.
  TaskId RunRepeating(int64_t periodSeconds, std::function<void()> task);
  // Future runs of the task are dropped; a run in progress finishes.
  void Cancel(TaskId id);

 private:
  struct Entry {
    Clock::time_point due;
    Clock::duration period;  // zero: once
    std::function<void()> task;
  };

  TaskId Add(int64_t delaySeconds, int64_t periodSeconds,
             std::function<void()> task);
  void Run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<TaskId, Entry> entries_;
  TaskId nextId_ = 1;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace teld

#endif  // TELD_SCHEDULER_H_
