// Moves from a start value to a target over a duration along one of six
// curves; can be retargeted while moving without a jump.
#ifndef VESK_INTERPOLATOR_TARGET_INTERPOLATOR_H_
#define VESK_INTERPOLATOR_TARGET_INTERPOLATOR_H_

#include "vesk/interpolator/interpolator_base.h"

class VESK_INTERPOLATOR_API TargetInterpolator : public InterpolatorBase {
 public:
  enum Mode { kSpring = 0, kLinear = 1, kSpring2 = 2, kDecay = 3, kDecay2 = 4, kParabola = 5 };

  // The mode name is compared without letter case; an unknown one is
  // "spring". A zero duration starts at the target.
  TargetInterpolator(const char* mode, float seconds, float from, float to);
  ~TargetInterpolator() override;

  void Ready() override;
  void Stop() override;
  void OnActived(unsigned long ms) override;
  bool CalValue(unsigned long ms, bool animate) override;

  // A new run from the value at the next activation.
  void ResetTarget(float seconds, float target, bool hasStart, double startSeconds);
  // A new run from now, without activation.
  void ResetTargetNow(float seconds, float target, double startSeconds);
  // The value becomes v at the next activation, with velocity 0.
  void AssignValue(float v);
  // The value becomes v at once.
  void ForceAssignValue(float v);
  // The assigned value while an assignment waits, else the current value.
  float QueryValue();

 private:
  float CurveValue(float p);

  float m_fVelocity = 0;
  float m_fStartVelocity = 0;
  float m_fFrom;
  float m_fTo;
  uint64_t m_tNextDuration = 0;
  float m_fNextTarget = 0;
  bool m_bAssign = false;
  float m_fAssignValue = 0;
  bool m_bNextStart = false;
  uint64_t m_tNextStart = 0;
  int m_nMode = kSpring;
};

#endif  // VESK_INTERPOLATOR_TARGET_INTERPOLATOR_H_
