// The common base of every interpolator: reference count, manager, value,
// timing and the start, stop and pause protocol.
#ifndef VESK_INTERPOLATOR_INTERPOLATOR_BASE_H_
#define VESK_INTERPOLATOR_INTERPOLATOR_BASE_H_

#include <cstdint>

#include "vesk/interpolator/export.h"
#include "vesk/interpolator/interpolator.h"

extern "C" {
// One sequentially consistent read-modify-write each; the new value.
VESK_INTERPOLATOR_API long Increment(long volatile* counter);
VESK_INTERPOLATOR_API long Decrement(long volatile* counter);
}

// Locks the library's one lock for its lifetime.
class VESK_INTERPOLATOR_API IPAutoLock {
 public:
  IPAutoLock();
  ~IPAutoLock();
  IPAutoLock(const IPAutoLock&) = delete;
  IPAutoLock& operator=(const IPAutoLock&) = delete;
};

namespace vesk_interpolator {

// Seconds to whole milliseconds, truncated; negative or NaN gives 0.
uint64_t MsFromSeconds(float seconds);
uint64_t MsFromSeconds(double seconds);

}  // namespace vesk_interpolator

class VESK_INTERPOLATOR_API InterpolatorBase : public IInterpolator {
 public:
  InterpolatorBase();
  virtual ~InterpolatorBase();
  InterpolatorBase(const InterpolatorBase&) = delete;
  InterpolatorBase& operator=(const InterpolatorBase&) = delete;

  long AddRef() override;
  long Release() override;
  bool CalValue(unsigned long ms, bool animate) override;
  float GetValue() override;
  // Starts a run 15 ms before the activation (unless an absolute start time
  // is set), so the first evaluation is already 15 ms in.
  void OnActived(unsigned long ms) override;
  void Ready() override;
  void Reset() override;
  void Stop() override;
  void Start() override;
  void Pause() override;
  bool IsStable() override;
  IInterpolatorManager* SetManager(IInterpolatorManager* manager) override;
  IInterpolatorManager* GetManager() override;

  static IInterpolatorManager* GetDefaultManager();
  bool IsConst() const { return m_bConst; }
  void SetAbsStartTime(double seconds);
  InterpolatorBase* GetInterface() { return this; }

 protected:
  // The first steps of every time-driven evaluation: false when t is the
  // time of the last one; applies a pending resume; records t.
  bool BeginEvaluation(unsigned long t);
  // (t - start) / duration in single precision; a zero duration is already
  // at its end (infinity), never a division by zero.
  float Progress(unsigned long t) const;
  // Wakes the renderers of this interpolator's manager.
  void WakeRenderers();

  long volatile m_nRef = 1;
  IInterpolatorManager* m_pManager;
  float m_fValue = 0;
  bool m_bConst = false;
  bool m_bPending = false;
  uint64_t m_tStart = 0;
  uint64_t m_tDuration = 0;
  uint64_t m_tLast = 0;
  bool m_bResume = false;
  uint64_t m_tPaused = 0;
  bool m_bAbsStart = false;
};

#endif  // VESK_INTERPOLATOR_INTERPOLATOR_BASE_H_
