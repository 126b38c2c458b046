// Piecewise-linear curve through (time, value) keys, played once or in a
// loop. Key times are fractions of the duration, ascending.
#ifndef VESK_INTERPOLATOR_LINEAR_INTERPOLATOR_H_
#define VESK_INTERPOLATOR_LINEAR_INTERPOLATOR_H_

#include <vector>

#include "vesk/interpolator/interpolator_base.h"

class VESK_INTERPOLATOR_API LinearInterpolator : public InterpolatorBase {
 public:
  // always: evaluates even when animation is off; floor: GetValue rounds
  // down.
  LinearInterpolator(bool loop, float seconds, bool always, bool floor);
  ~LinearInterpolator() override;

  // Keys are added before the interpolator is made ready.
  void AddValues(float time, float value);
  void Ready() override;
  void OnActived(unsigned long ms) override;
  bool CalValue(unsigned long ms, bool animate) override;
  float GetValue() override;
  void InterpolateCal(float fraction);

 private:
  bool m_bLoop;
  bool m_bAlways;
  bool m_bFloor;
  int m_nSegment = 0;
  std::vector<float> m_vTimes;
  std::vector<float> m_vValues;
};

#endif  // VESK_INTERPOLATOR_LINEAR_INTERPOLATOR_H_
