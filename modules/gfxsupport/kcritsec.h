// Recursive critical section and its scope guard.
#ifndef MODULES_GFXSUPPORT_KCRITSEC_H_
#define MODULES_GFXSUPPORT_KCRITSEC_H_

#include <pthread.h>

class KCritSec {
 public:
  KCritSec();
  ~KCritSec();
  KCritSec(const KCritSec&) = delete;
  KCritSec& operator=(const KCritSec&) = delete;

  // POSIX results: 0 on success.
  int Lock();
  int Unlock();

  pthread_mutex_t* NativeHandle() { return &m_mutex; }

 private:
  pthread_mutex_t m_mutex;
};

// Locks for its lifetime; owns nothing. Some libraries pass the section by
// pointer, others by reference: both forms lock the same way.
class KAutoLock {
 public:
  explicit KAutoLock(KCritSec& cs) : m_cs(cs) { m_cs.Lock(); }
  explicit KAutoLock(KCritSec* cs) : m_cs(*cs) { m_cs.Lock(); }
  ~KAutoLock() { m_cs.Unlock(); }
  KAutoLock(const KAutoLock&) = delete;
  KAutoLock& operator=(const KAutoLock&) = delete;

 private:
  KCritSec& m_cs;
};

#endif  // MODULES_GFXSUPPORT_KCRITSEC_H_
