// A table of evenly spaced key values over an input range; reference
// counted, copyable member by member.
#ifndef VESK_INTERPOLATOR_KEYFRAME_VALUES_H_
#define VESK_INTERPOLATOR_KEYFRAME_VALUES_H_

#include <vector>

#include "vesk/interpolator/export.h"

class VESK_INTERPOLATOR_API KeyframeValues {
 public:
  KeyframeValues();
  KeyframeValues(const KeyframeValues& other);
  KeyframeValues& operator=(const KeyframeValues& other);
  ~KeyframeValues();

  // Stores the range and the wrap flag and empties the table.
  void StartSetValues(float rangeFrom, float rangeTo, bool wrap);
  void AddValue(float value);
  // Linear between the keys; clamped outside the range, or repeating with
  // wrap. A table of one key (or a range of no length) answers its first or
  // last key; an empty one answers 0.
  float Transform(float input) const;

  long AddRef();
  // Frees the table at 0 or below.
  long Release();

 private:
  bool m_bWrap = false;
  float m_fRangeFrom = 0;
  float m_fRangeTo = 1;
  std::vector<float> m_vValues;
  long volatile m_nRef = 1;
};

#endif  // VESK_INTERPOLATOR_KEYFRAME_VALUES_H_
