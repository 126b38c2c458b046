#include "modules/gfxsupport/kevent.h"

#include <cerrno>
#include <ctime>

KEvent::KEvent(bool manualReset) : m_bManualReset(manualReset) {
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(&m_cond, &attr);
  pthread_condattr_destroy(&attr);
}

KEvent::~KEvent() { pthread_cond_destroy(&m_cond); }

void KEvent::Set() {
  KAutoLock lock(m_lock);
  m_bSet = true;
  pthread_cond_signal(&m_cond);
}

void KEvent::Reset() {
  KAutoLock lock(m_lock);
  m_bSet = false;
}

bool KEvent::Wait(uint32_t ms) {
  KAutoLock lock(m_lock);
  if (ms == kInfinite) {
    while (!m_bSet) pthread_cond_wait(&m_cond, m_lock.NativeHandle());
  } else {
    if (ms == 0) ms = 1;
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(ms / 1000);
    deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1000000000L;
    }
    int rc = 0;
    while (!m_bSet && rc != ETIMEDOUT) {
      rc = pthread_cond_timedwait(&m_cond, m_lock.NativeHandle(), &deadline);
    }
    if (rc == ETIMEDOUT) return false;
  }
  if (!m_bManualReset) m_bSet = false;
  return true;
}

bool KEvent::Check() {
  KAutoLock lock(m_lock);
  bool set = m_bSet;
  if (!m_bManualReset) m_bSet = false;
  return set;
}
