// Interpolators of an orientation. The float value only tells the renderer
// that something changed; the orientation is read with GetValue(float[4]).
#ifndef VESK_INTERPOLATOR_QUATERNION_INTERPOLATORS_H_
#define VESK_INTERPOLATOR_QUATERNION_INTERPOLATORS_H_

#include "modules/gfxsupport/vecmath.h"
#include "vesk/interpolator/interpolator_base.h"

// Turns from a start to a target orientation by spherical interpolation.
class VESK_INTERPOLATOR_API QuaternionTargetInterpolator : public InterpolatorBase {
 public:
  QuaternionTargetInterpolator(float seconds, quat from, quat to);
  ~QuaternionTargetInterpolator() override;

  using InterpolatorBase::GetValue;
  // A new run from the current orientation, started at the next activation.
  void ResetTarget(float startSeconds, float seconds, float x, float y, float z, float w);
  // The same run, started at the given time without activation.
  void AssignTarget(float startSeconds, float seconds, float x, float y, float z, float w);
  void GetValue(float (&out)[4]);
  void GetFinalValue(float (&out)[4]);

  void OnActived(unsigned long ms) override;
  bool CalValue(unsigned long ms, bool animate) override;
  bool IsStable() override;

 private:
  void SetTarget(float startSeconds, float seconds, float x, float y, float z, float w);

  quat m_qFrom;
  quat m_qTo;
  quat m_qCurrent;
  uint64_t m_tLastCal = 0;
};

// Turns for ever at an angular velocity (radians per second about x, y, z).
class VESK_INTERPOLATOR_API QuaternionVelocityInterpolator : public InterpolatorBase {
 public:
  QuaternionVelocityInterpolator(float x, float y, float z);
  ~QuaternionVelocityInterpolator() override;

  using InterpolatorBase::GetValue;
  using InterpolatorBase::Reset;
  void Reset(float x, float y, float z);
  void Identity();
  void GetValue(float (&out)[4]);

  bool CalValue(unsigned long ms, bool animate) override;
  bool IsStable() override;

 private:
  quat m_qValue;
  vec3 m_vVelocity;
  uint64_t m_tLastCal = 0;
};

#endif  // VESK_INTERPOLATOR_QUATERNION_INTERPOLATORS_H_
