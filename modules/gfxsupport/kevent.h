// Event with manual or automatic reset.
#ifndef MODULES_GFXSUPPORT_KEVENT_H_
#define MODULES_GFXSUPPORT_KEVENT_H_

#include <pthread.h>

#include <cstdint>

#include "modules/gfxsupport/kcritsec.h"

class KEvent {
 public:
  // Waits without a time limit: all 32 bits set.
  static constexpr uint32_t kInfinite = 0xFFFFFFFFu;

  explicit KEvent(bool manualReset);
  ~KEvent();
  KEvent(const KEvent&) = delete;
  KEvent& operator=(const KEvent&) = delete;

  // Sets the flag and wakes at most one waiter.
  void Set();
  void Reset();
  // True when the event was set; false on time-out. An ms of 0 waits 1 ms;
  // kInfinite waits until Set.
  // A set that races with the time-out is reported as a time-out and the
  // event stays set for the next wait.
  bool Wait(uint32_t ms);
  // Reads the flag without blocking; an automatic-reset event is cleared by
  // the read.
  bool Check();

 private:
  KCritSec m_lock;
  // Waits on the monotonic clock, so a wall-clock step never stretches or
  // cuts a time-out.
  pthread_cond_t m_cond;
  bool m_bSet = false;
  bool m_bManualReset;
};

#endif  // MODULES_GFXSUPPORT_KEVENT_H_
