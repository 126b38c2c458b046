#include "vx_utility/task_handler.h"

#include <chrono>
#include <exception>

#include "vx_utility/library_logging.h"

namespace vx_utility {

TaskHandler::TaskHandler() : m_queue(kQueueCapacity) {
  m_thread.SetName("TaskHandler");
}

TaskHandler::~TaskHandler() { Finalize(); }

bool TaskHandler::Initialize(TaskHandlerObserver* observer,
                             unsigned int poll_ms) {
  Finalize();
  m_observer = observer;
  m_poll_ms = poll_ms;
  if (!m_thread.Start(this)) {
    VX_UTILITY_LOG(LS_ERROR) << "failed in m_thread.Start";
    m_observer = nullptr;
    // Keeps refusing tasks: nothing would run them.
    return false;
  }
  m_accepting.store(true, std::memory_order_release);
  return true;
}

bool TaskHandler::PushTask(task& t) {
  while (m_accepting.load(std::memory_order_acquire)) {
    if (m_queue.enqueue(std::move(t))) {
      WakeHandler();
      // A batch that fills half the queue goes now, before posts find it full.
      if (m_batch_ms != 0 && m_queue.size() > kQueueCapacity / 2) Hurry();
      return true;
    }
    Thread::TryYield();
  }
  return false;
}

void TaskHandler::WakeHandler() {
  // Pairs with the fence in WaitForTask: either the handler sees the task
  // before it sleeps, or this sees it waiting.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (!m_waiting.load(std::memory_order_relaxed)) return;
  std::lock_guard<std::mutex> lock(m_wake_mutex);
  m_wake.notify_one();
}

void TaskHandler::WaitForTask() {
  std::unique_lock<std::mutex> lock(m_wake_mutex);
  if (m_batching) {
    // The last batch had tasks, so more are likely: collect the next batch
    // with one timed sleep that posts do not interrupt, instead of a wake by
    // the first post followed by the delay.
    WaitOutBatchDelay(lock);
    if (!m_queue.empty() || IsStopThread()) return;
    m_batching = false;
  }
  m_waiting.store(true, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  m_wake.wait(lock, [this] { return !m_queue.empty() || IsStopThread(); });
  m_waiting.store(false, std::memory_order_relaxed);
  if (m_batch_ms != 0) {
    WaitOutBatchDelay(lock);
    m_batching = true;
  }
}

void TaskHandler::WaitOutBatchDelay(std::unique_lock<std::mutex>& lock) {
  m_wake.wait_for(lock, std::chrono::milliseconds(m_batch_ms), [this] { return m_hurry || IsStopThread(); });
  m_hurry = false;
}

void TaskHandler::Hurry() {
  std::lock_guard<std::mutex> lock(m_wake_mutex);
  m_hurry = true;
  m_wake.notify_all();
}

bool TaskHandler::Finalize() {
  m_accepting.store(false, std::memory_order_release);
  m_thread.Stop();
  m_stop.store(false, std::memory_order_release);
  m_batching = false;
  m_observer = nullptr;
  DiscardQueuedTasks();
  return true;
}

bool TaskHandler::WaitAllTasksDoneAndFinalize() {
  m_accepting.store(false, std::memory_order_release);
  // Without a running thread nothing would ever empty the queue.
  while (!m_queue.empty() && m_thread.IsRunning()) {
    if (m_batch_ms != 0) Hurry();
    Thread::Sleep(1);
  }
  return Finalize();
}

bool TaskHandler::IsStopThread() const {
  return m_stop.load(std::memory_order_acquire);
}

bool TaskHandler::ExecuteTask(task& t) {
  if (!t.second) {
    VX_UTILITY_LOG(LS_ERROR) << "empty task, id:" << t.first;
    return false;
  }
  // A throwing closure must not take the handler thread (and the process)
  // down with it.
  try {
    return t.second();
  } catch (const std::exception& e) {
    VX_UTILITY_LOG(LS_ERROR) << "task " << t.first << " threw: " << e.what();
  } catch (...) {
    VX_UTILITY_LOG(LS_ERROR) << "task " << t.first << " threw";
  }
  return false;
}

void TaskHandler::Run(Thread* /*thread*/) {
  task t;
  while (!IsStopThread()) {
    if (m_queue.dequeue(t)) {
      const bool result = ExecuteTask(t);
      if (m_observer) m_observer->OnTaskExecuted(t.first, result);
      // Free the closure's captures now rather than at the next task.
      t.second = nullptr;
      continue;
    }
    WaitForTask();
  }
}

void TaskHandler::Stop() {
  // Under the wake mutex, so a handler between its last look and its sleep
  // cannot miss it.
  std::lock_guard<std::mutex> lock(m_wake_mutex);
  m_stop.store(true, std::memory_order_release);
  m_wake.notify_all();
}

void TaskHandler::DiscardQueuedTasks() {
  task t;
  while (m_queue.dequeue(t)) {
  }
}

}  // namespace vx_utility
