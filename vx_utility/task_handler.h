#ifndef VX_UTILITY_TASK_HANDLER_H_
#define VX_UTILITY_TASK_HANDLER_H_

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>

#include "vx_utility/mpmc_bounded_queue.h"
#include "vx_utility/thread.h"

namespace vx_utility {

// An id chosen by the poster (only reported to the observer) and a closure
// that returns true for success.
using Task = std::pair<unsigned int, std::function<bool()>>;

class TaskHandlerObserver {
 public:
  virtual ~TaskHandlerObserver() {}
  virtual void OnTaskExecuted(unsigned int task_id, bool result) = 0;
};

// Runs posted closures one at a time, in posting order, on its own thread.
// Posting takes no lock while the handler is busy; an idle handler sleeps
// until a task is posted or it is stopped, so it costs nothing while idle
// and starts a posted task at once.
class TaskHandler : public Runnable {
 public:
  using task = Task;
  static constexpr size_t kQueueCapacity = 4096;

  TaskHandler();
  ~TaskHandler() override;

  TaskHandler(const TaskHandler&) = delete;
  TaskHandler& operator=(const TaskHandler&) = delete;

  // False only when no thread could be started. poll_ms is kept for callers
  // that still pass one: an idle handler waits for work, not for a period.
  bool Initialize(TaskHandlerObserver* observer, unsigned int poll_ms);
  // True when queued (the closure is moved out of t); false when the handler
  // does not accept tasks, leaving t with the caller.
  bool PushTask(task& t);
  // Stops the thread after the running task; queued tasks are discarded.
  bool Finalize();
  // Runs every task queued before the call, then finalizes.
  bool WaitAllTasksDoneAndFinalize();
  bool IsStopThread() const;
  // Name of the handler's thread, taken at the next Initialize.
  void SetName(const char* name) { m_thread.SetName(name); }
  // When not 0, a handler woken from idle by a post waits this long before
  // it runs the queue, and while posts keep coming it sleeps this long
  // between batches without being woken by them, so tasks that need no
  // prompt start (counters) cost one sleep per batch rather than one per
  // task. A queue more than half full and WaitAllTasksDoneAndFinalize end
  // the delay. Set before Initialize.
  void SetBatchDelay(unsigned int milliseconds) { m_batch_ms = milliseconds; }
  // Ends the current batch delay at once, for a task posted that must not
  // wait for it.
  void Hurry();
  bool ExecuteTask(task& t);

  void Run(Thread* thread) override;
  void Stop() override;

 private:
  void DiscardQueuedTasks();
  // Returns once a task may be queued or a stop was asked for.
  void WaitForTask();
  void WaitOutBatchDelay(std::unique_lock<std::mutex>& lock);
  void WakeHandler();

  std::atomic<bool> m_accepting{false};
  std::atomic<bool> m_stop{false};
  TaskHandlerObserver* m_observer = nullptr;
  unsigned int m_poll_ms = 100;
  unsigned int m_batch_ms = 0;
  bool m_hurry = false;  // guarded by m_wake_mutex
  // The last wait ended in a batch with tasks; handler thread only.
  bool m_batching = false;
  Thread m_thread;
  mpmc_bounded_queue<task> m_queue;
  // True while the handler thread is about to sleep or sleeps; posters take
  // the wake mutex only then.
  std::atomic<bool> m_waiting{false};
  std::mutex m_wake_mutex;
  std::condition_variable m_wake;
};

}  // namespace vx_utility

#endif  // VX_UTILITY_TASK_HANDLER_H_
