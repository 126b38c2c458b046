#include "vxrtc_client/base/serial_queue.h"

#include <utility>

namespace vxrtc_client {

SerialQueue::SerialQueue(const char* label) : m_label(label ? label : "") {}

SerialQueue::~SerialQueue() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_stop = true;
  }
  m_wake.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

void SerialQueue::Async(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_jobs.push_back(std::move(job));
    if (!m_thread.joinable()) {
      m_thread = std::thread(&SerialQueue::Run, this);
      m_threadId = m_thread.get_id();
    }
  }
  m_wake.notify_one();
}

void SerialQueue::Sync(const std::function<void()>& job) {
  if (IsCurrent()) {
    job();
    return;
  }
  std::mutex doneLock;
  std::condition_variable doneWake;
  bool done = false;
  Async([&] {
    job();
    std::lock_guard<std::mutex> lock(doneLock);
    done = true;
    doneWake.notify_one();
  });
  std::unique_lock<std::mutex> lock(doneLock);
  doneWake.wait(lock, [&] { return done; });
}

bool SerialQueue::IsCurrent() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_thread.joinable() && m_threadId == std::this_thread::get_id();
}

void SerialQueue::Run() {
  std::unique_lock<std::mutex> lock(m_lock);
  for (;;) {
    m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
    if (m_jobs.empty()) return;
    std::function<void()> job = std::move(m_jobs.front());
    m_jobs.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
}

}  // namespace vxrtc_client
