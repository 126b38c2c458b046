#include "zorvik/rtmp/qos_manager.h"

#include "zorvik/foundation/kernel_log.h"

namespace zorvik {

void QoSManager::Reset() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_QoSLevel = 0;
  m_uLastChange = 0;
  m_llVDataDur = 0;
  m_uVFrames = 0;
  m_uLastIDR = 0;
  m_uFrames = 0;
  m_uWindowStart = 0;
  m_uGoodSeconds = 0;
  m_fLatestFPS = 0;
  m_bNeedDropGOP = false;
}

void QoSManager::SetVBufferInfo(int64_t duration, uint32_t frames) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_llVDataDur = duration;
  m_uVFrames = frames;
}

void QoSManager::ReceivedIDR() {
  const uint32_t now = m_pClock->NowMs();
  std::lock_guard<std::mutex> lock(m_lock);
  m_uLastIDR = now;
}

void QoSManager::FrameSent() {
  const uint32_t now = m_pClock->NowMs();
  std::lock_guard<std::mutex> lock(m_lock);
  ++m_uFrames;
  const uint32_t elapsed = now - m_uWindowStart;
  if (elapsed >= 1001) {
    m_fLatestFPS = static_cast<float>(m_uFrames) * 1000.0f / static_cast<float>(elapsed);
    m_uGoodSeconds = m_fLatestFPS > 10 ? m_uGoodSeconds + 1 : 0;
    m_uFrames = 0;
    m_uWindowStart = now;
  }
}

float QoSManager::GetLatestFPS() {
  const uint32_t now = m_pClock->NowMs();
  std::lock_guard<std::mutex> lock(m_lock);
  return now - m_uWindowStart <= 2000 ? m_fLatestFPS : 0;
}

bool QoSManager::NeedDropGOP() {
  std::lock_guard<std::mutex> lock(m_lock);
  const bool need = m_bNeedDropGOP;
  m_bNeedDropGOP = false;
  return need;
}

bool QoSManager::QueryQoSLevel(EQOS_LEVEL* level, bool* flag) {
  const uint32_t now = m_pClock->NowMs();
  std::lock_guard<std::mutex> lock(m_lock);
  const int64_t d = m_llVDataDur;
  uint32_t next = m_QoSLevel;
  bool idrOld = false;
  switch (m_QoSLevel) {
    case 0:
      next = d > 10000000 ? 1 : 0;
      break;
    case 1:
      if (d > 25000000)
        next = 2;
      else if (d < 5000000 && now - m_uLastChange >= 10001)
        next = 0;
      break;
    case 2:
      if (d > 200000) return false;
      next = m_uGoodSeconds > 9 ? 1 : 2;
      idrOld = now - m_uLastIDR > 2000;
      break;
    default:
      dprintf("[QoSManager::QueryQoSLevel] Error - unknown m_QoSLevel: %d\n", m_QoSLevel);
      break;
  }
  if (next != m_QoSLevel) {
    if (m_QoSLevel == 1 && next == 2) m_bNeedDropGOP = true;
    dprintf("[QoSManager::QueryQoSLevel] level %d -> %d, VDataDur:%.2f, FrameCount:%u, NeedDropGOP:%d\n",
            m_QoSLevel, next, d / 10000000.0, m_uVFrames, m_bNeedDropGOP);
    m_QoSLevel = next;
    m_uLastChange = now;
  }
  if (level) *level = static_cast<EQOS_LEVEL>(m_QoSLevel);
  if (flag) *flag = idrOld;
  return true;
}

}  // namespace zorvik
