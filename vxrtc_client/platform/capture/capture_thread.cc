#include "vxrtc_client/platform/capture/capture_thread.h"

namespace vxrtc_client {

CaptureThread::~CaptureThread() { Stop(); }

void CaptureThread::Start(std::function<bool()> step) {
  Stop();
  m_shared = std::make_shared<Shared>();
  std::shared_ptr<Shared> shared = m_shared;
  m_thread = std::thread([shared, step = std::move(step)] {
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(shared->lock);
        if (shared->stop) return;
      }
      if (!step()) return;
    }
  });
}

void CaptureThread::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_shared->lock);
    m_shared->stop = true;
  }
  m_shared->wake.notify_all();
  Join();
}

void CaptureThread::Join() {
  if (!m_thread.joinable()) return;
  // Stopped from its own step: the loop reads only the shared state after
  // the step returns, so the thread may end on its own.
  if (IsCurrent()) {
    m_thread.detach();
  } else {
    m_thread.join();
  }
}

bool CaptureThread::WaitUntil(std::chrono::steady_clock::time_point when) {
  std::unique_lock<std::mutex> lock(m_shared->lock);
  m_shared->wake.wait_until(lock, when, [this] { return m_shared->stop; });
  return !m_shared->stop;
}

}  // namespace vxrtc_client
