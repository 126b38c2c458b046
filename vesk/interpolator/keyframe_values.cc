#include "vesk/interpolator/keyframe_values.h"

#include <cmath>

#include "vesk/interpolator/interpolator_base.h"

KeyframeValues::KeyframeValues() = default;

KeyframeValues::KeyframeValues(const KeyframeValues& other)
    : m_bWrap(other.m_bWrap),
      m_fRangeFrom(other.m_fRangeFrom),
      m_fRangeTo(other.m_fRangeTo),
      m_vValues(other.m_vValues),
      m_nRef(other.m_nRef) {}

KeyframeValues& KeyframeValues::operator=(const KeyframeValues& other) {
  m_bWrap = other.m_bWrap;
  m_fRangeFrom = other.m_fRangeFrom;
  m_fRangeTo = other.m_fRangeTo;
  m_vValues = other.m_vValues;
  m_nRef = other.m_nRef;
  return *this;
}

KeyframeValues::~KeyframeValues() = default;

void KeyframeValues::StartSetValues(float rangeFrom, float rangeTo, bool wrap) {
  m_fRangeFrom = rangeFrom;
  m_fRangeTo = rangeTo;
  m_bWrap = wrap;
  m_vValues.clear();
}

void KeyframeValues::AddValue(float value) { m_vValues.push_back(value); }

float KeyframeValues::Transform(float x) const {
  const int n = static_cast<int>(m_vValues.size());
  if (n == 0) return 0;
  const int s = n - 1;
  const float step = s > 0 ? (m_fRangeTo - m_fRangeFrom) / s : 0;
  if (s == 0 || step == 0 || !std::isfinite(step)) {
    return x < m_fRangeFrom ? m_vValues.front() : m_vValues.back();
  }
  float kf = std::floor((x - m_fRangeFrom) / step + 0.0001f);
  if (std::isnan(kf)) return kf;
  // Far outside the table every answer is an end key (or, wrapping, the
  // period is lost to rounding anyway); keep the index inside int.
  const float kLimit = 1 << 30;
  if (kf > kLimit) kf = kLimit;
  if (kf < -kLimit) kf = -kLimit;
  int k = static_cast<int>(kf);
  float f = ((x - m_fRangeFrom) - k * step) / step;
  if (m_bWrap) {
    int kw = k < 0 ? k + (-k / s + 1) * s : k;
    int j = kw % s;
    return (1 - f) * m_vValues[j] + f * m_vValues[j + 1];
  }
  if (k < 0) return m_vValues.front();
  if (k >= s) return m_vValues.back();
  return (1 - f) * m_vValues[k] + f * m_vValues[k + 1];
}

long KeyframeValues::AddRef() { return Increment(&m_nRef); }

long KeyframeValues::Release() {
  long n = Decrement(&m_nRef);
  if (n <= 0) delete this;
  return n;
}
