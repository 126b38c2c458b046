#include "vx_utility/task_handler.h"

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
    if (m_queue.enqueue(std::move(t))) return true;
    Thread::TryYield();
  }
  return false;
}

bool TaskHandler::Finalize() {
  m_accepting.store(false, std::memory_order_release);
  m_thread.Stop();
  m_stop.store(false, std::memory_order_release);
  m_observer = nullptr;
  DiscardQueuedTasks();
  return true;
}

bool TaskHandler::WaitAllTasksDoneAndFinalize() {
  m_accepting.store(false, std::memory_order_release);
  // Without a running thread nothing would ever empty the queue.
  while (!m_queue.empty() && m_thread.IsRunning()) Thread::Sleep(1);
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
    if (m_poll_ms == 0) {
      Thread::TryYield();
    } else {
      Thread::Sleep(m_poll_ms);
    }
  }
}

void TaskHandler::Stop() { m_stop.store(true, std::memory_order_release); }

void TaskHandler::DiscardQueuedTasks() {
  task t;
  while (m_queue.dequeue(t)) {
  }
}

}  // namespace vx_utility
