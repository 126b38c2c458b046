// Worker-thread bases with a synchronous request/reply mailbox: KThread on a
// dedicated joinable thread, KThreadEx on a worker that Create starts without
// waiting for it.
#ifndef MODULES_GFXSUPPORT_KTHREAD_H_
#define MODULES_GFXSUPPORT_KTHREAD_H_

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "modules/gfxsupport/kcritsec.h"
#include "modules/gfxsupport/kevent.h"

// The request/reply mailbox both bases share. Caller-side calls take the
// object's lock; worker-side calls take none, so the body can answer while a
// caller holds the lock inside CallWorker.
class KWorkerMailbox {
 public:
  static constexpr unsigned long kNoWorker = ~0UL;

  // Worker side.
  bool CheckRequest(unsigned long* out);
  unsigned long GetRequest();
  void Reply(unsigned long value);

 protected:
  KWorkerMailbox() : m_evRequest(true), m_evReply(false) {}
  ~KWorkerMailbox() = default;

  // Caller side; the caller holds the object's lock.
  unsigned long Exchange(unsigned long request);

  KEvent m_evRequest;
  KEvent m_evReply;
  unsigned long m_nRequest = 0;
  unsigned long m_nReply = 0;
};

// A body on its own joinable POSIX thread. Derived classes stop their body
// (as a rule with a quit request through CallWorker) and call Close in their
// own destructor, so the body never runs while the object is torn down.
class KThread : public KWorkerMailbox {
 public:
  KThread() = default;
  ~KThread();
  KThread(const KThread&) = delete;
  KThread& operator=(const KThread&) = delete;

  virtual uintptr_t ThreadProc() = 0;

  // False when a worker exists or the system refuses a thread.
  bool Create();
  // Joins the body (it must end on its own) and frees the handle.
  void Close();
  // Called by a body that ends on its own (and may destroy its object):
  // lets the thread go without a join and frees the handle.
  void Detach();
  // True from Create to Close, even after the body has returned.
  bool ThreadExists();
  // All ones at once when there is no worker; else the worker's reply.
  // Callers are served one at a time.
  unsigned long CallWorker(unsigned long request);

 private:
  static void* Entry(void* self);

  pthread_t* m_pThread = nullptr;
  KCritSec m_lock;
};

// A body started without waiting for it. Create returns at once; Close clears
// the running flag and returns once the body is outside ThreadProc. A body
// that had not yet reached ThreadProc when Close came never enters it.
class KThreadEx : public KWorkerMailbox {
 public:
  KThreadEx() = default;
  ~KThreadEx();
  KThreadEx(const KThreadEx&) = delete;
  KThreadEx& operator=(const KThreadEx&) = delete;

  virtual uintptr_t ThreadProc() = 0;

  bool Create();
  void Close();
  // The running flag: set by Create, cleared only by Close.
  bool ThreadExists();
  unsigned long CallWorker(unsigned long request);

 private:
  void Body();

  std::atomic<bool> m_bRunning{false};
  KCritSec m_lock;
  KCritSec m_runLock;
  // Carries the body; there is no system-wide worker pool here.
  std::thread m_carrier;
};

#endif  // MODULES_GFXSUPPORT_KTHREAD_H_
