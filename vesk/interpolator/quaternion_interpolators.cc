#include "vesk/interpolator/quaternion_interpolators.h"

#include <cmath>

namespace {

void CopyOut(const quat& q, float (&out)[4]) {
  out[0] = q.x;
  out[1] = q.y;
  out[2] = q.z;
  out[3] = q.w;
}

}  // namespace

QuaternionTargetInterpolator::QuaternionTargetInterpolator(float seconds, quat from, quat to)
    : m_qFrom(from), m_qTo(to), m_qCurrent(from) {
  m_tDuration = vesk_interpolator::MsFromSeconds(seconds);
  if (m_tDuration == 0) m_qCurrent = to;
}

QuaternionTargetInterpolator::~QuaternionTargetInterpolator() = default;

void QuaternionTargetInterpolator::SetTarget(float startSeconds, float seconds, float x, float y, float z,
                                             float w) {
  m_tDuration = vesk_interpolator::MsFromSeconds(seconds);
  m_tStart = vesk_interpolator::MsFromSeconds(startSeconds);
  m_qFrom = m_qCurrent;
  m_qTo = quat(x, y, z, w);
  if (m_tDuration == 0) m_qCurrent = m_qTo;
}

void QuaternionTargetInterpolator::ResetTarget(float startSeconds, float seconds, float x, float y, float z,
                                               float w) {
  IPAutoLock lock;
  SetTarget(startSeconds, seconds, x, y, z, w);
  Ready();
}

void QuaternionTargetInterpolator::AssignTarget(float startSeconds, float seconds, float x, float y, float z,
                                                float w) {
  {
    IPAutoLock lock;
    SetTarget(startSeconds, seconds, x, y, z, w);
  }
  WakeRenderers();
}

void QuaternionTargetInterpolator::GetValue(float (&out)[4]) {
  IPAutoLock lock;
  CopyOut(m_qCurrent, out);
}

void QuaternionTargetInterpolator::GetFinalValue(float (&out)[4]) {
  IPAutoLock lock;
  CopyOut(m_qTo, out);
}

void QuaternionTargetInterpolator::OnActived(unsigned long ms) {
  m_tLastCal = ms;
  InterpolatorBase::OnActived(ms);
}

bool QuaternionTargetInterpolator::CalValue(unsigned long ms, bool) {
  IPAutoLock lock;
  if (ms >= m_tStart) {
    float p = Progress(ms);
    if (p > 1) {
      if (length(vec4(m_qCurrent.x - m_qTo.x, m_qCurrent.y - m_qTo.y, m_qCurrent.z - m_qTo.z,
                      m_qCurrent.w - m_qTo.w)) > 0) {
        m_qCurrent = m_qTo;
        m_qFrom = m_qTo;
        m_fValue = static_cast<float>(static_cast<double>(m_fValue) + 1.0);
      }
    } else if (p >= 0) {
      m_qCurrent = slerp(m_qFrom, m_qTo, p);
      m_fValue = static_cast<float>(static_cast<double>(m_fValue) + 1.0);
    }
  }
  m_tLastCal = ms;
  return true;
}

bool QuaternionTargetInterpolator::IsStable() {
  return static_cast<float>(m_tLastCal) > static_cast<float>(m_tStart) + 0.0001f;
}

QuaternionVelocityInterpolator::QuaternionVelocityInterpolator(float x, float y, float z)
    : m_vVelocity(x, y, z) {}

QuaternionVelocityInterpolator::~QuaternionVelocityInterpolator() = default;

void QuaternionVelocityInterpolator::Reset(float x, float y, float z) {
  IPAutoLock lock;
  m_vVelocity = vec3(x, y, z);
  Ready();
}

void QuaternionVelocityInterpolator::Identity() {
  IPAutoLock lock;
  m_qValue.identity();
  Ready();
}

void QuaternionVelocityInterpolator::GetValue(float (&out)[4]) {
  IPAutoLock lock;
  CopyOut(m_qValue, out);
}

bool QuaternionVelocityInterpolator::CalValue(unsigned long ms, bool) {
  IPAutoLock lock;
  if (m_tLastCal == 0) {
    m_tLastCal = ms;
    return true;
  }
  float dt = (static_cast<float>(ms) - static_cast<float>(m_tLastCal)) * 0.001f;
  float len = length(m_vVelocity);
  if (static_cast<double>(len) > 0.000001) {
    float h = len * dt * 0.5f;
    float s = std::sin(h) / len;
    quat step(m_vVelocity.x * s, m_vVelocity.y * s, -m_vVelocity.z * s, std::cos(h));
    m_qValue = step * m_qValue;
  }
  m_tLastCal = ms;
  return true;
}

bool QuaternionVelocityInterpolator::IsStable() { return false; }
