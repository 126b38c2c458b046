#include "zorvik/foundation/time_regulator.h"

#include "zorvik/foundation/kernel_log.h"

namespace zorvik {

namespace {
constexpr int64_t kFirstPTS = 30000;
constexpr int64_t kPTSStep = 50000;
constexpr int64_t kCongestedGap = 820001;
constexpr int64_t kSlotEarly = 6;
constexpr int64_t kYieldBelow = 21;
}  // namespace

CTimeRegulator::CTimeRegulator(long long frameDuration) : CTimeRegulator(frameDuration, KernelClock()) {}

CTimeRegulator::CTimeRegulator(long long frameDuration, IPacingClock* clock)
    : m_pClock(clock ? clock : KernelClock()), m_llDuration(frameDuration) {}

void CTimeRegulator::Reset() {
  m_llSlot = 0;
  m_llLastGoodSlot = 0;
  m_llFirstCapture = 0;
  m_llLastPTS = 0;
  m_llLastQoSPass = 0;
}

long long CTimeRegulator::CalcCapturePTS(long long captureTime) {
  int64_t pts;
  if (m_llFirstCapture == 0) {
    m_llFirstCapture = captureTime;
    pts = kFirstPTS;
  } else {
    const int64_t d = m_llDuration > 0 ? m_llDuration : 1;
    const int32_t n = static_cast<int32_t>((captureTime + d / 4 - m_llFirstCapture) / d);
    const int64_t candidate = static_cast<int64_t>(n) * d + kFirstPTS;
    pts = candidate > m_llLastPTS ? candidate : m_llLastPTS + kPTSStep;
  }
  m_llLastPTS = pts;
  return pts;
}

bool CTimeRegulator::RegulateTime(long long* pts, bool* deliver, bool* forceKeyFrame) {
  if (const int64_t pending = m_llPendingDuration.exchange(0); pending > 0) {
    m_llDuration = pending;
    Reset();
  }
  const int64_t d = m_llDuration;
  bool first = false;
  int64_t t = m_pClock->Now();
  if (m_llSlot == 0) {
    m_llSlot = t;
    first = true;
  } else {
    while (t - m_llSlot < d - kSlotEarly) {
      m_pClock->SleepMs(d - kSlotEarly - (t - m_llSlot) < kYieldBelow ? 0 : 1);
      t = m_pClock->Now();
    }
    // A source that fell behind by more than half a frame starts a new grid
    // instead of catching up.
    if (2 * (t - m_llSlot) > 3 * d) {
      m_llSlot = t;
    } else {
      m_llSlot += d;
    }
  }
  if (pts) *pts = CalcCapturePTS(t);

  if (deliver && forceKeyFrame && m_pQuality) {
    EQuality_Level level = EQuality_Level_Normal;
    if (!m_pQuality->QueryQoSLevel(&level, forceKeyFrame, false)) {
      *deliver = false;
    } else if (level == EQuality_Level_Normal) {
      *deliver = true;
      m_llLastQoSPass = t;
    } else if (level == EQuality_Level_Reduced1 || level == EQuality_Level_Reduced2) {
      if (t - m_llLastQoSPass >= kCongestedGap) {
        *deliver = true;
        m_llLastQoSPass = t;
      } else {
        *deliver = false;
      }
    } else {
      dprintf("[RegulateTime] Error - unknown QoS level:%d\n", static_cast<int>(level));
      *deliver = true;
    }
  }
  return first || t - m_llLastGoodSlot >= d;
}

long long CTimeRegulator::UpdateGoodTime() {
  const int64_t interval = (m_llSlot == 0 || m_llLastGoodSlot == 0) ? m_llDuration : m_llSlot - m_llLastGoodSlot;
  m_llLastGoodSlot = m_llSlot;
  return interval;
}

void CCalculateFPS::Reset() {
  m_uLastTime = 0;
  m_uCount = 0;
  m_fRate = 0;
}

void CCalculateFPS::AddAFrame() {
  ++m_uCount;
  const uint32_t now = GetTickMs();
  const uint32_t elapsed = now - m_uLastTime;
  if (elapsed >= m_uPeriod && elapsed > 0) {
    m_fRate = static_cast<float>(m_uCount) * 1000.0f / static_cast<float>(elapsed);
    m_uCount = 0;
    m_uLastTime = now;
  }
}

float CCalculateFPS::GetFPS() {
  const uint32_t elapsed = GetTickMs() - m_uLastTime;
  return elapsed <= 2 * m_uPeriod ? m_fRate : 0.0f;
}

}  // namespace zorvik
