#ifndef VXRTC_CLIENT_BASE_SERIAL_QUEUE_H_
#define VXRTC_CLIENT_BASE_SERIAL_QUEUE_H_

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace vxrtc_client {

// A serial dispatch queue: one thread of its own runs the jobs one at a
// time, in the order they were posted. The thread starts with the first job
// and is joined by the destructor after the jobs already posted have run.
class SerialQueue {
 public:
  explicit SerialQueue(const char* label);
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  const std::string& label() const { return m_label; }

  void Async(std::function<void()> job);
  // Runs the job on the queue and returns when it has run. On the queue's
  // own thread it runs at once (a wait there would never end).
  void Sync(const std::function<void()>& job);
  // Returns when every job posted before the call has run.
  void Drain() { Sync([] {}); }
  bool IsCurrent() const;

 private:
  void Run();

  const std::string m_label;
  mutable std::mutex m_lock;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_jobs;
  bool m_stop = false;
  std::thread m_thread;
  std::thread::id m_threadId;
};

// The default-priority global queue, synchronously: the job runs on the
// caller's thread, which is what waiting for it on another thread would
// come to.
inline void SyncOnGlobalQueue(const std::function<void()>& job) { job(); }

}  // namespace vxrtc_client

#endif  // VXRTC_CLIENT_BASE_SERIAL_QUEUE_H_
