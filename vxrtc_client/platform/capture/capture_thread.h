#ifndef VXRTC_CLIENT_PLATFORM_CAPTURE_CAPTURE_THREAD_H_
#define VXRTC_CLIENT_PLATFORM_CAPTURE_CAPTURE_THREAD_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace vxrtc_client {

// The one thread of a capture source: runs a step again and again until the
// step answers false or Stop is called.
class CaptureThread {
 public:
  CaptureThread() = default;
  ~CaptureThread();
  CaptureThread(const CaptureThread&) = delete;
  CaptureThread& operator=(const CaptureThread&) = delete;

  void Start(std::function<bool()> step);
  // Ends the loop and joins the thread. Called on the thread itself (from a
  // delegate) it ends the loop without waiting.
  void Stop();
  // For the step: waits until the time comes or Stop is called; false when
  // stopping.
  bool WaitUntil(std::chrono::steady_clock::time_point when);
  bool IsCurrent() const { return std::this_thread::get_id() == m_thread.get_id(); }

 private:
  struct Shared {
    std::mutex lock;
    std::condition_variable wake;
    bool stop = false;
  };
  void Join();

  std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
  std::thread m_thread;
};

}  // namespace vxrtc_client

#endif  // VXRTC_CLIENT_PLATFORM_CAPTURE_CAPTURE_THREAD_H_
