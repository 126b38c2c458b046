#include "modules/gfxsupport/kclock.h"

#include <ctime>

double KClock::HostTime() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec)) * 1e-9;
}

double KClock::GetTime() {
  // Only the paused path needs the lock; the flag is read under it too so a
  // concurrent Pause is never half seen.
  KAutoLock lock(m_lock);
  if (m_bPaused) return m_fFrozen;
  return HostTime();
}

void KClock::Pause() {
  KAutoLock lock(m_lock);
  if (m_bPaused) {
    m_bPaused = false;
  } else {
    m_fFrozen = GetTime();
    m_bPaused = true;
  }
}

void KClock::Step(double dt) {
  KAutoLock lock(m_lock);
  if (!m_bPaused) return;
  m_fFrozen += dt == 0 ? m_fDefaultStep : dt;
}

void KClock::Reset() {
  KAutoLock lock(m_lock);
  m_fFrozen = 0;
}
