#include "modules/VXMShell/shell/deferred_teardown.h"

#include <pthread.h>

#include <system_error>

#include "modules/common/py_callback.h"

namespace vxm {

bool DeferredTeardown::Ask(int requests) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_requests |= requests;
  if (m_running) return true;
  // The last thread has finished its work; it only has to end.
  if (m_thread.joinable()) m_thread.join();
  try {
    m_thread = std::thread(&DeferredTeardown::Loop, this);
  } catch (const std::system_error&) {
    return false;
  }
  m_running = true;
  return true;
}

int DeferredTeardown::Take(int mask) {
  std::lock_guard<std::mutex> hold(m_lock);
  const int requests = m_requests & mask;
  m_requests &= ~mask;
  return requests;
}

int DeferredTeardown::Noted() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_requests;
}

void DeferredTeardown::Stop() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    thread.swap(m_thread);
  }
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id()) {
    thread.detach();
    return;
  }
  PyAutoUnlock unlock;
  thread.join();
}

void DeferredTeardown::Loop() {
  pthread_setname_np(pthread_self(), kThreadName);
  // The owner and its function, copied: |this| may go inside m_run.
  const RunFn run = m_run;
  void* const owner = m_owner;
  while (run(owner)) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_requests == 0) {
      m_running = false;
      return;
    }
  }
}

}  // namespace vxm
