// Runs one callback on a worker thread of its own each time it is invoked;
// at most one run is pending or running at a time.
#ifndef ZORVIK_FOUNDATION_ASYNC_CALL_H_
#define ZORVIK_FOUNDATION_ASYNC_CALL_H_

#include <thread>

#include "modules/gfxsupport/kcritsec.h"
#include "modules/gfxsupport/kevent.h"

namespace zorvik {

class CAsyncCall {
 public:
  CAsyncCall(void (*callback)(void*), void* argument);
  // Waits for a run in progress, then ends and joins the worker.
  ~CAsyncCall();
  CAsyncCall(const CAsyncCall&) = delete;
  CAsyncCall& operator=(const CAsyncCall&) = delete;

  // Nothing before the worker has started; otherwise waits until the worker
  // is idle and starts the next run.
  void Invoke();
  bool IsIdle();
  void WaitUntilIdle();

 private:
  enum State { kStarting = 0, kIdle = 1, kInvoked = 2 };
  void Run();
  int GetState();

  void (*m_pCallback)(void*);
  void* m_pArgument;
  KEvent m_wake{false};
  KCritSec m_lock;
  int m_nState = kStarting;
  bool m_bQuit = false;
  std::thread m_thread;
};

}  // namespace zorvik

#endif  // ZORVIK_FOUNDATION_ASYNC_CALL_H_
