// Quality level, QoS level and input accounting of the live publisher.
#include "zorvik/rtmp/tarn_rtmp_impl.h"

namespace zorvik {
namespace {

constexpr uint32_t kLevel30 = 0, kLevel15 = 1, kLevelBusy = 2, kLevelStuck = 3;
const char* const kLevelName[] = {"30", "15", "Busy", "Stuck"};

}  // namespace

void CTarnRtmp::AccInputDataSize(uint32_t bytes) {
  std::lock_guard<std::recursive_mutex> lock(m_StatLock);
  const int64_t now = Now();
  if (m_llInputWindowStart < 0) m_llInputWindowStart = now;
  if (now - m_llInputWindowStart >= 1000000) {
    if (m_uInputBytes[0] && m_uInputBytes[1]) {
      const uint64_t larger = std::max(m_uInputBytes[0], m_uInputBytes[1]);
      const uint64_t smaller = std::min(m_uInputBytes[0], m_uInputBytes[1]);
      m_uInputBitrate = static_cast<uint32_t>(((larger + 9 * smaller) / 128) & 0x3FFFFF);
    }
    if (m_nInputIndex >= 0) m_uInputBytes[m_nInputIndex] = 0;
    m_nInputIndex = (m_nInputIndex + 1) % 2;
    m_llInputWindowStart = now;
  }
  m_uInputBytes[(m_nInputIndex + 1) % 2] += bytes;
}

int32_t CTarnRtmp::GetOutputBitrate() {
  RTMP* r = Session();
  return r ? static_cast<int32_t>(r->m_outputBitrate) : -1;
}

uint32_t CTarnRtmp::GetQualityLevel(uint32_t* delay) {
  RTMP* r = Session();
  if (!m_pVideoBuf || !m_pAudioBuf || !r || m_bStop.load() || !LinkUp(r)) return m_uQualityLevel;
  const int64_t now = Now();
  if (m_llQualityTimer < 0) m_llQualityTimer = now;
  const int64_t elapsed = now - m_llQualityTimer;
  const uint32_t level = m_uQualityLevel;
  if (level <= kLevel15 && elapsed <= 10000000) {
    if (delay) *delay = m_uDelay;
    return level;
  }

  int32_t input;
  {
    std::lock_guard<std::recursive_mutex> lock(m_StatLock);
    input = static_cast<int32_t>(m_uInputBitrate);
  }
  const int32_t output = GetOutputBitrate();
  uint32_t vSize, vFull, aSize, aFull;
  int32_t usage;
  {
    std::lock_guard<std::recursive_mutex> lock(m_FrameLock);
    vSize = m_pVideoBuf->GetRingSize();
    vFull = m_pVideoBuf->GetRingFullness();
    aSize = m_pAudioBuf->GetRingSize();
    aFull = m_pAudioBuf->GetRingFullness();
    usage = static_cast<int32_t>(vFull + aFull - r->m_sb.sb_windowBytes);
  }
  const int32_t threshold = output == -1 ? -1 : output * 192;
  auto below = [](uint32_t full, uint32_t size, float share) { return full < size * share; };
  auto above = [](uint32_t full, uint32_t size, float share) { return full > size * share; };
  const std::string tag = "(" + std::to_string(m_uHeight.load()) + "p)";
  const double vShare = vSize ? vFull * 100.0 / vSize : 0, aShare = aSize ? aFull * 100.0 / aSize : 0;

  uint32_t next = level;
  switch (level) {
    case kLevel30:
      if (output != -1) {
        if (usage > threshold) {
          next = kLevelStuck;
        } else if (input > output && (input - output) * 128 + usage > threshold) {
          next = kLevel15;
          dprintf("[CTarnRtmp::GetQualityLevel] %s 30 -> 15 (InputBitrate:%d, OutputBitrate:%d, CurBufferUsage:%d, "
                  "PredictedBufferUsage:%d, BufferSizeThreshold:%d)\n",
                  tag.c_str(), input, output, usage, (input - output) * 128 + usage, threshold);
        }
      }
      break;
    case kLevel15: {
      const int64_t vSpan = m_llLastVTime.load() - m_llLastSentVTime.load();
      const int64_t aSpan = m_llLastATime.load() - m_llLastSentATime.load();
      if (elapsed >= 100000000 && vSpan <= 1999999 && aSpan <= 1999999) {
        if (2 * input > output) {
          const int32_t predicted = (2 * input - output) * 128;
          if (predicted > threshold) {
            m_llQualityTimer = now;
          } else {
            next = kLevel30;
            dprintf("[CTarnRtmp::GetQualityLevel] %s 15 -> 30 (InputBitrate:%d, OutputBitrate:%d, CurBufferUsage:%d, "
                    "PredictedBufferUsage:%d, BufferSizeThreshold:%d)\n",
                    tag.c_str(), 2 * input, output, usage, predicted, threshold);
          }
        } else if (below(vFull, vSize, 0.01f) || below(aFull, aSize, 0.01f)) {
          next = kLevel30;
          dprintf("[CTarnRtmp::GetQualityLevel] %s 15 -> 30 (InputBitrate:%d, OutputBitrate:%d, V(%u,%3.2f)/A(%u, "
                  "%3.2f))\n",
                  tag.c_str(), input, output, vFull, vShare, aFull, aShare);
        }
      } else if (output != -1) {
        if (usage > threshold) {
          next = kLevelStuck;
        } else if (above(vFull, vSize, 0.1f) || above(aFull, aSize, 0.1f)) {
          next = kLevelBusy;
          dprintf("[CTarnRtmp::GetQualityLevel] %s 15 -> Busy (OutputBitrate:%d, V(%u,%3.2f)/A(%u, %3.2f))\n",
                  tag.c_str(), output, vFull, vShare, aFull, aShare);
        }
      }
      break;
    }
    case kLevelBusy:
      if (elapsed < 100000000) {
        if ((below(vFull, vSize, 0.03f) || below(aFull, aSize, 0.03f)) && m_uDelay >= 101)
          m_uDelay -= 100;
        else if (above(vFull, vSize, 0.05f) && m_uDelay <= 1999)
          m_uDelay += 200;
      } else if (threshold != -1 && usage > threshold) {
        next = kLevelStuck;
      } else if (below(vFull, vSize, 0.02f) || below(aFull, aSize, 0.02f)) {
        next = kLevel15;
        dprintf("[CTarnRtmp::GetQualityLevel] %s Busy -> 15 (OutputBitrate:%d, V(%u,%3.2f)/A(%u, %3.2f))\n",
                tag.c_str(), output, vFull, vShare, aFull, aShare);
      }
      break;
    case kLevelStuck:
      if (elapsed >= 50000000 && threshold != -1 && (below(vFull, vSize, 0.03f) || below(aFull, aSize, 0.03f))) {
        next = kLevelBusy;
        dprintf("[CTarnRtmp::GetQualityLevel] %s Stuck -> Busy (OutputBitrate:%d, CurBufferUsage:%d, "
                "BufferSizeThreshold:%d)\n",
                tag.c_str(), output, usage, threshold);
      }
      break;
    default:
      break;
  }
  if (next == kLevelStuck && level != kLevelStuck)
    dprintf("[CTarnRtmp::GetQualityLevel] %s %s -> Stuck (OutputBitrate:%d, CurBufferUsage:%d, "
            "BufferSizeThreshold:%d)\n",
            tag.c_str(), kLevelName[level], output, usage, threshold);

  if (next == kLevelStuck)
    m_uDelay = 2000;
  else if (next == kLevelBusy && level != kLevelBusy)
    m_uDelay = 1000;
  else if (next <= kLevel15)
    m_uDelay = 0;
  if (next != level) {
    {
      std::lock_guard<std::recursive_mutex> lock(m_StatLock);
      m_uInputBytes[0] = m_uInputBytes[1] = 0;
    }
    Callback(ETarnRtmp_Notify_QualityChanged, ETarnRtmp_Error_None, next);
    m_llQualityTimer = now;
    m_uQualityLevel = next;
  }
  if (delay) *delay = m_uDelay;
  return next;
}

bool CTarnRtmp::QueryQoSLevel(EQuality_Level* level, bool* flag, bool keep) {
  if (level) *level = EQuality_Level_Normal;
  if (flag) *flag = false;
  if (!m_pVideoBuf) return true;
  {
    std::lock_guard<std::recursive_mutex> lock(m_FrameLock);
    m_QoS.SetVBufferInfo(m_pVideoBuf->GetDataDuration(), m_pVideoBuf->GetFrameCount());
  }
  EQOS_LEVEL q = EQuality_Level_Normal;
  const bool result = m_QoS.QueryQoSLevel(&q, nullptr);
  uint32_t value = q;
  bool hint = false;
  if (!m_bStartHint && m_uHeight.load() == 720 && m_llLastVTime.load() != -1) {
    value = 2;
    Callback(ETarnRtmp_Notify_QualityChanged, ETarnRtmp_Error_None, 2);
    m_bStartHint = true;
    hint = true;
  }
  if (!result) return false;
  if (value > 2) {
    dprintf("[CTarnRtmp::QueryQoSLevel] Error - should not be here, QoSLevel:%d, QualityLevel:%d", value, 3);
    value = 3;
  }
  if (level) *level = static_cast<EQuality_Level>(value);
  if (value != m_uLastQoSLevel) {
    // Only a backlog drops the queued pictures and waits for a key frame:
    // at the start hint nothing has piled up, and dropping would freeze the
    // stream's first seconds on its first picture.
    if (value == 2 && !keep && !hint) {
      m_bFedIDR = false;
      m_bNeedDropGOP = true;
    }
    dprintf("[CTarnRtmp::QueryQoSLevel] Level changed! %d -> %d, fed IDR ready: %d, need drop GOP: %d\n",
            m_uLastQoSLevel, value, m_bFedIDR.load(), m_bNeedDropGOP.load());
    Callback(ETarnRtmp_Notify_QualityChanged, ETarnRtmp_Error_None, value);
    m_uLastQoSLevel = value;
    if (value >= 2) m_bStartHint = true;
  }
  return result;
}

}  // namespace zorvik
