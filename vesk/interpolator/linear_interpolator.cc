#include "vesk/interpolator/linear_interpolator.h"

#include <cmath>

LinearInterpolator::LinearInterpolator(bool loop, float seconds, bool always, bool floor)
    : m_bLoop(loop), m_bAlways(always), m_bFloor(floor) {
  m_tDuration = vesk_interpolator::MsFromSeconds(seconds);
}

LinearInterpolator::~LinearInterpolator() = default;

void LinearInterpolator::AddValues(float time, float value) {
  m_vTimes.push_back(time);
  m_vValues.push_back(value);
  m_fValue = m_vValues.front();
}

void LinearInterpolator::Ready() {
  // Under the lock: the render thread reads the flag while it evaluates.
  IPAutoLock lock;
  m_bPending = true;
  InterpolatorBase::Ready();
}

void LinearInterpolator::OnActived(unsigned long ms) {
  if (!m_bPending) return;
  if (!m_bAbsStart) m_tStart = ms > 15 ? ms - 15 : 0;
  m_nSegment = 0;
  m_bPending = false;
  m_bConst = true;
  if (!m_vValues.empty()) {
    m_fValue = m_vValues.front();
    for (size_t i = 1; i < m_vValues.size(); ++i) {
      if (!(m_vValues[i] == m_vValues.front())) m_bConst = false;
    }
  }
  InterpolatorBase::OnActived(ms);
}

bool LinearInterpolator::CalValue(unsigned long ms, bool animate) {
  if (!animate && !m_bAlways) {
    if (!m_vValues.empty()) m_fValue = m_vValues.back();
    m_bConst = true;
    return true;
  }
  if (!BeginEvaluation(ms)) return false;
  if (m_tStart > ms) return false;
  if (m_bConst) return true;
  // Fewer than two keys, or a run of no length, is at its last key at once.
  if (m_vValues.size() < 2 || m_tDuration == 0) {
    if (!m_vValues.empty()) m_fValue = m_vValues.back();
    m_bConst = true;
    return true;
  }
  if (m_bLoop) {
    uint64_t elapsed = (ms - m_tStart) % m_tDuration;
    InterpolateCal(static_cast<float>(elapsed) / static_cast<float>(m_tDuration));
    return true;
  }
  if (ms >= m_tStart + m_tDuration) {
    m_fValue = m_vValues.back();
    m_bConst = true;
  } else {
    InterpolateCal(Progress(ms));
  }
  return true;
}

void LinearInterpolator::InterpolateCal(float x) {
  const int n = static_cast<int>(m_vTimes.size());
  if (n < 2) return;
  int s = m_nSegment < n - 1 ? m_nSegment : 0;
  if (!(m_vTimes[s] <= x && x < m_vTimes[s + 1])) {
    for (int i = s + 1; i <= s + n; ++i) {
      int j = i % n;
      if (j < n - 1 && m_vTimes[j] <= x && x < m_vTimes[j + 1]) {
        s = j;
        break;
      }
    }
    m_nSegment = s;
  }
  float t0 = m_vTimes[s], t1 = m_vTimes[s + 1], span = t1 - t0;
  if (span == 0) {
    m_fValue = m_vValues[s + 1];
    return;
  }
  m_fValue = m_vValues[s] * ((t1 - x) / span) + m_vValues[s + 1] * ((x - t0) / span);
}

float LinearInterpolator::GetValue() {
  float v = InterpolatorBase::GetValue();
  return m_bFloor ? std::floor(v) : v;
}
