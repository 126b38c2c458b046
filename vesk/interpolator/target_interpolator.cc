#include "vesk/interpolator/target_interpolator.h"

#include <strings.h>

#include <cmath>

namespace {

const char* const kModeNames[] = {"spring", "linear", "spring2", "decay", "decay2", "parabola"};

int ModeFromName(const char* name) {
  if (!name) return TargetInterpolator::kSpring;
  for (int i = 0; i < 6; ++i) {
    if (strcasecmp(name, kModeNames[i]) == 0) return i;
  }
  return TargetInterpolator::kSpring;
}

// A NaN on either side counts as equal here (Ready) ...
bool SameOrNaN(float a, float b) { return a == b || std::isnan(a) || std::isnan(b); }

}  // namespace

TargetInterpolator::TargetInterpolator(const char* mode, float seconds, float from, float to)
    : m_fFrom(from), m_fTo(to), m_nMode(ModeFromName(mode)) {
  m_tDuration = vesk_interpolator::MsFromSeconds(seconds);
  if (m_tDuration == 0) m_fFrom = to;
  m_fValue = m_fFrom;
}

TargetInterpolator::~TargetInterpolator() = default;

void TargetInterpolator::Ready() {
  IPAutoLock lock;
  if (m_tDuration == 0) m_fFrom = m_fTo;
  m_bConst = SameOrNaN(m_fFrom, m_fTo);
  InterpolatorBase::Ready();
}

void TargetInterpolator::ResetTarget(float seconds, float target, bool hasStart, double startSeconds) {
  IPAutoLock lock;
  if (!m_bPending && m_bConst && m_fValue == target) return;
  m_bPending = true;
  m_fNextTarget = target;
  m_tNextDuration = vesk_interpolator::MsFromSeconds(seconds);
  if (hasStart) {
    m_bNextStart = true;
    m_tNextStart = vesk_interpolator::MsFromSeconds(startSeconds);
  }
  Ready();
}

void TargetInterpolator::ResetTargetNow(float seconds, float target, double startSeconds) {
  {
    IPAutoLock lock;
    m_tStart = vesk_interpolator::MsFromSeconds(startSeconds);
    m_bPending = false;
    m_bAssign = false;
    m_fFrom = m_fValue;
    m_fStartVelocity = m_fVelocity;
    m_fTo = target;
    m_tDuration = vesk_interpolator::MsFromSeconds(seconds);
    // ... and as unequal here and at activation.
    m_bConst = m_fFrom == m_fTo;
    if (m_tDuration == 0) {
      m_bConst = true;
      m_fValue = target;
    }
  }
  WakeRenderers();
}

void TargetInterpolator::AssignValue(float v) {
  IPAutoLock lock;
  m_fAssignValue = v;
  m_bAssign = true;
  m_fNextTarget = v;
  m_bPending = true;
  m_tNextDuration = 0;
  Ready();
}

void TargetInterpolator::ForceAssignValue(float v) {
  {
    IPAutoLock lock;
    m_bConst = true;
    m_fTo = m_fFrom = m_fValue = v;
    m_fVelocity = m_fStartVelocity = 0;
    m_bAssign = false;
    m_bPending = false;
  }
  WakeRenderers();
}

void TargetInterpolator::Stop() { ForceAssignValue(GetValue()); }

float TargetInterpolator::QueryValue() { return m_bAssign ? m_fAssignValue : GetValue(); }

void TargetInterpolator::OnActived(unsigned long ms) {
  if (m_bPending) {
    if (!m_bAbsStart) m_tStart = ms > 15 ? ms - 15 : 0;
    m_bPending = false;
    if (m_bNextStart) {
      m_tStart = m_tNextStart;
      m_bNextStart = false;
    }
    m_fFrom = m_fValue;
    m_fStartVelocity = m_fVelocity;
    m_fTo = m_fNextTarget;
    m_tDuration = m_tNextDuration;
    if (m_bAssign) {
      m_bAssign = false;
      m_fFrom = m_fAssignValue;
      m_fVelocity = m_fStartVelocity = 0;
      m_fValue = m_fFrom;
    }
    m_bConst = m_fFrom == m_fTo;
    if (m_tDuration == 0) {
      m_bConst = true;
      m_fValue = m_fTo;
    }
    InterpolatorBase::OnActived(ms);
  }
  if (m_tStart == 0) m_tStart = ms;
}

bool TargetInterpolator::CalValue(unsigned long ms, bool animate) {
  if (!animate) {
    m_fValue = m_fTo;
    m_bConst = true;
    return true;
  }
  if (!BeginEvaluation(ms)) return false;
  if (m_bConst) return true;
  if (m_tStart > ms) return false;
  float p = Progress(ms);
  if (p >= 1) {
    m_fValue = m_fTo;
    m_bConst = true;
    return true;
  }
  m_fValue = CurveValue(p);
  return true;
}

float TargetInterpolator::CurveValue(float p) {
  const float F = m_fFrom, T = m_fTo, D = static_cast<float>(m_tDuration);
  switch (m_nMode) {
    case kLinear:
      return F + (T - F) * p;
    case kSpring2: {
      float a = m_fStartVelocity;
      float b = 0.8f * a + ((T - F) - a * D * 0.5f) / D * 2;
      float s;
      if (p < 0.2f) {
        m_fVelocity = a + (b - a) * (p / 0.2f);
        s = (a + m_fVelocity) * (p * D) / 2;
      } else {
        m_fVelocity = b * (1 - (p - 0.2f) / 0.8f);
        s = (a + b) * (D * 0.2f) * 0.5f + (b + m_fVelocity) * ((p - 0.2f) * D) / 2;
      }
      return F + s;
    }
    case kDecay:
    case kDecay2: {
      static const float r4 = std::pow(2.0f, -4.0f);
      static const float r8 = std::pow(2.0f, -8.0f);
      float r = m_nMode == kDecay ? r4 : r8;
      float k = m_nMode == kDecay ? 4.0f : 8.0f;
      return (T - F * r) / (1 - r) + (F - T) / (1 - r) * std::pow(2.0f, -k * p);
    }
    case kParabola:
      return F + (2 - p) * (T - F) * p;
    case kSpring:
    default: {
      float d = F - T;
      if (p < 0.5f) return T + (0.5f - p) * d * 2;
      float q = p - 0.5f;
      return T - d * std::exp(-8 * q) * std::sin(12.566371f * q) / 6.2831855f;
    }
  }
}
