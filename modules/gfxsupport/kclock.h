// A clock in seconds that can be paused and stepped by hand.
#ifndef MODULES_GFXSUPPORT_KCLOCK_H_
#define MODULES_GFXSUPPORT_KCLOCK_H_

#include "modules/gfxsupport/kcritsec.h"

class KClock {
 public:
  KClock() = default;

  // The frozen time while paused, else the host's monotonic clock.
  double GetTime();
  // Toggles: pausing freezes the current time; resuming follows the host
  // clock at once and drops the frozen time and every step.
  void Pause();
  // Only while paused: adds dt, or the default step when dt is exactly 0.
  void Step(double dt = 0.0);
  // Sets the frozen time to 0.
  void Reset();

  // The host's monotonic clock in seconds.
  static double HostTime();

 private:
  bool m_bPaused = false;
  double m_fDefaultStep = 0.1;
  double m_fFrozen = 0;
  KCritSec m_lock;
};

#endif  // MODULES_GFXSUPPORT_KCLOCK_H_
