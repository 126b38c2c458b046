#include "modules/VXMShell/shell/deferred_teardown.h"

#include <pthread.h>

#include <condition_variable>
#include <system_error>

#include "modules/common/py_callback.h"

namespace vxm {

namespace {

// The teardown threads of all shells still at work, for the interpreter's
// end. Never destroyed: a thread may still be leaving at the process's end.
struct Working {
  std::mutex lock;
  std::condition_variable ended;
  int threads = 0;
  bool closed = false;
};

Working& TheWorking() {
  static Working* const working = new Working;
  return *working;
}

// False once the interpreter is ending.
bool Enter() {
  Working& working = TheWorking();
  std::lock_guard<std::mutex> hold(working.lock);
  if (working.closed) return false;
  ++working.threads;
  return true;
}

void Leave() {
  Working& working = TheWorking();
  {
    std::lock_guard<std::mutex> hold(working.lock);
    --working.threads;
  }
  working.ended.notify_all();
}

}  // namespace

bool DeferredTeardown::Ask(int requests) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_requests |= requests;
  if (m_running) return true;
  // The last thread has finished its work; it only has to end.
  if (m_thread.joinable()) m_thread.join();
  if (!Enter()) return false;
  try {
    m_thread = std::thread(&DeferredTeardown::Loop, this);
  } catch (const std::system_error&) {
    Leave();
    return false;
  }
  m_running = true;
  return true;
}

void DeferredTeardown::FinishAll() {
  PyAutoUnlock unlock;
  Working& working = TheWorking();
  std::unique_lock<std::mutex> hold(working.lock);
  // A notice may still ask for a teardown meanwhile; it is waited for too.
  working.ended.wait(hold, [&] { return working.threads == 0; });
  working.closed = true;
}

void DeferredTeardown::Open() {
  Working& working = TheWorking();
  std::lock_guard<std::mutex> hold(working.lock);
  working.closed = false;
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
      break;
    }
  }
  // Nothing of the owner or of Python is touched past this point.
  Leave();
}

}  // namespace vxm
