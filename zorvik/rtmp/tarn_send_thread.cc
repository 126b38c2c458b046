// The publisher's sending thread: interleaves the two frame buffers by
// time, sends the sequence headers first, fills missing audio with silence,
// drops video that piles up, keeps the connection alive and prints
// statistics; or, in speed-test mode, sends test messages at a set rate.
#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "zorvik/rtmp/avc_convert.h"
#include "zorvik/rtmp/publisher_data.h"
#include "zorvik/rtmp/tarn_rtmp_impl.h"

namespace zorvik {
namespace {

double Sec(int64_t t) { return static_cast<double>(t) / 10000000.0; }

constexpr uint32_t kSpeedFrameSize = 8000;
constexpr int64_t kSpeedFrameStep = 416667;  // 24 frames per second

uint32_t Percent(uint32_t part, uint32_t whole) {
  return whole ? static_cast<uint32_t>((part * 100.0) / whole + 0.5) : 0;
}

}  // namespace

void CTarnRtmp::SendData() {
  const uint32_t h = m_uHeight.load();
  dprintf("[CTarnRtmp::SendData] (%up) >> (this = 0x%p)\n", h, this);
  if (m_nRunning.load()) {
    dprintf("[CTarnRtmp::SendData] (%up) << (this = 0x%p) Warning! TarnRtmp has already started!\n", h, this);
    return;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(m_StatLock);
    m_uInputBytes[0] = m_uInputBytes[1] = 0;
    m_nInputIndex = -1;
    m_llInputWindowStart = -1;
  }
  // Statistics restart before the running flag lets StartLive return and
  // the producers feed.
  const bool buffers = m_pVideoBuf && m_pAudioBuf;
  if (buffers) {
    m_Run = RunState();
    m_Run.vCapacity = m_pVideoBuf->GetRecordCapacity();
    m_Run.aCapacity = m_pAudioBuf->GetRecordCapacity();
    m_Run.vRing = m_pVideoBuf->GetRingSize();
    m_Run.aRing = m_pAudioBuf->GetRingSize();
    m_Run.vThreshold = m_Run.vCapacity * 80 / 100;
    m_Run.aThreshold = m_Run.aCapacity * 80 / 100;
    m_uDroppedAudio = 0;
    m_uDroppedVideo = 0;
    m_llFirstDroppedVideo = 0;
    {
      std::lock_guard<std::mutex> lock(m_SpeedLock);
      std::fill(std::begin(m_uSpeedTimes), std::end(m_uSpeedTimes), 0u);
      m_uSpeedIndex = 0;
    }
    m_llSpeedTestTime = 0;
    m_uBitsSent = 0;
    m_bStatWindowStarted = false;
    m_fOutputKbps = 0;
    m_llLastSentVTime = -1;
    m_llLastSentATime = -1;
    m_uVIntervalSum = m_uVIntervalCount = m_uAIntervalSum = m_uAIntervalCount = 0;
    m_llMaxMinGap = 0;
    m_uAudioEmptyCount = m_uVideoEmptyCount = 0;
  }
  m_nRunning = 1;
  if (buffers) {
    SendMetadataPacket();
    if (m_uSampleRate.load() == 44100) {
      dprintf("[CTarnRtmp] (%up) Freq = 44.1(%u), uSilenceDataSize = %u, uSilenceDur = %u\n", h, 44100u,
              kSilenceFrameSize, static_cast<uint32_t>(kSilenceDuration441));
      m_Run.silence = g_Silence_AAC_ADTS441;
      m_Run.silenceDur = kSilenceDuration441;
    } else {
      dprintf("[CTarnRtmp] (%up) Freq = 48(%u), uSilenceDataSize = %u, uSilenceDur = %u\n", h, m_uSampleRate.load(),
              kSilenceFrameSize, static_cast<uint32_t>(kSilenceDuration48));
      m_Run.silence = g_Silence_AAC_ADTS48;
      m_Run.silenceDur = kSilenceDuration48;
    }
    m_Run.threadStart = NowMs();
    while (!m_bStop.load() && SendDataPass()) {
    }
  }
  // Stop before clearing the running flag: StopLive clears the stop flag
  // as soon as it sees the thread gone.
  m_bStop = true;
  m_nRunning = 0;
  dprintf("[CTarnRtmp::SendData] (%up) << (this = 0x%p)\n", h, this);
}

void CTarnRtmp::SendBothHeaders(const uint8_t* v, uint32_t vSize, const uint8_t* a, uint32_t aSize, int64_t t) {
  SendAudioPacket(a, aSize, t, true);
  SendVideoPacket(v, vSize, t, true);
}

bool CTarnRtmp::SendDataPass() {
  RTMP* r = Session();
  if (!r || !RTMP_IsConnected(r)) return false;
  SendRtmpPacket(nullptr);
  if (m_bSpeedTest.load()) {
    SpeedTestPass();
    return true;
  }
  const uint32_t h = m_uHeight.load();
  RunState& s = m_Run;
  if (m_bNeedDropGOP.exchange(false)) DropGOP();

  uint32_t now = NowMs();
  if (m_bVideoHeaderSent.load() && m_bAudioHeaderSent.load() && now - m_uLastLackCheck >= 1000) {
    m_uLastLackCheck = now;
    const uint32_t fed = m_uLastAudioFeed.load();
    if (now - fed >= 5000) {
      dprintf("[CTarnRtmp::SendDataProc] Error! Lack of audio for %u ms, (%u -> %u)\n", now - fed, fed, now);
      Callback(ETarnRtmp_Notify_LackOfData, ETarnRtmp_Error_LackOfAudio, now - fed);
    }
  }

  uint8_t* vData = nullptr;
  uint32_t vSize = 0;
  int64_t vTime = 0;
  bool haveV = m_pVideoBuf->GetFrameCount() && m_pVideoBuf->PeekFrontFrame(&vData, &vSize, &vTime);
  if (haveV && m_llExcessiveDropStart != -1) {
    if (IsIDR(vData, vSize)) {
      dprintf("[CTarnRtmp::SendDataProc] (%up) Stop dropping excessive video, %3.2f -> %3.2f(%3.2f)\n", h,
              Sec(m_llExcessiveDropStart), Sec(vTime), Sec(vTime - m_llExcessiveDropStart));
      m_llExcessiveDropStart = -1;
    } else {
      {
        std::lock_guard<std::recursive_mutex> lock(m_FrameLock);
        m_pVideoBuf->RemoveFrontFrame();
      }
      m_llLastDroppedVTime = vTime;
      m_TillIdrLog.Print("[CTarnRtmp::SendDataProc] (%up) Dropping excessive video till IDR, this PTS:%3.2f\n", h,
                         Sec(vTime));
      haveV = false;
    }
  }

  const uint32_t aCount = m_pAudioBuf->GetFrameCount();
  uint8_t* aData = nullptr;
  uint32_t aSize = 0;
  int64_t aTime = 0;
  bool haveA = aCount && m_pAudioBuf->PeekFrontFrame(&aData, &aSize, &aTime);
  if (haveA && m_llLastDroppedVTime != -1) {
    const int64_t second = m_pAudioBuf->Peek2ndFramePTS();
    if (second == -1) {
      haveA = false;
    } else if (second < m_llLastDroppedVTime) {
      {
        std::lock_guard<std::recursive_mutex> lock(m_FrameLock);
        m_pAudioBuf->RemoveFrontFrame();
      }
      m_LateAudioLog.Print(
          "[CTarnRtmp::SendDataProc] (%up) Dropping late audio to last dropped VPTS, APTS(%3.2f, %3.2f), last dropped "
          "VPTS: %3.2f\n",
          h, Sec(aTime), Sec(second), Sec(m_llLastDroppedVTime));
      haveA = false;
    } else {
      dprintf("[CTarnRtmp::SendDataProc] (%up) Audio catches up last dropped VPTS, APTS(%3.2f, %3.2f), last dropped "
              "VPTS: %3.2f\n",
              h, Sec(aTime), Sec(second), Sec(m_llLastDroppedVTime));
      m_llLastDroppedVTime = -1;
    }
  }
  if (aCount) {
    s.startSilenceAllowed = false;
    if (s.silenceMode) {
      s.silenceMode = false;
      s.vThreshold = s.vCapacity * 50 / 100;
    }
  }

  const uint32_t vCount = m_pVideoBuf->GetFrameCount();
  if (haveV) s.maxVSize = std::max(s.maxVSize, vSize);
  s.maxVCount = std::max(s.maxVCount, vCount);
  s.maxACount = std::max(s.maxACount, aCount);
  s.maxVRing = std::max(s.maxVRing, m_pVideoBuf->GetRingFullness());
  s.maxARing = std::max(s.maxARing, m_pAudioBuf->GetRingFullness());

  bool silent = false;
  auto makeSilent = [&](int64_t time) {
    aData = const_cast<uint8_t*>(s.silence);
    aSize = kSilenceFrameSize;
    aTime = time;
    haveA = true;
    silent = true;
    ++s.silentCount;
  };
  auto startTime = [](int64_t videoTime) { return videoTime > 10000 ? videoTime - 10000 : 0; };
  bool sendVideo;
  if (!haveV && !haveA) {
    m_pClock->SleepMs(1);
    return true;
  } else if (haveV && haveA) {
    sendVideo = vTime <= aTime;
  } else if (haveA) {
    if (aCount < s.aThreshold) {
      m_pClock->SleepMs(1);
      return true;
    }
    sendVideo = false;
  } else if (m_bNoAudio.load()) {
    makeSilent(m_bAudioHeaderSent.load() ? s.lastSentA + s.silenceDur : startTime(vTime));
    sendVideo = vTime <= aTime;
  } else {
    if (vCount < s.vThreshold) {
      m_pClock->SleepMs(1);
      return true;
    }
    if (s.silenceMode) {
      makeSilent(s.lastSentA + s.silenceDur);
    } else if (s.startSilenceAllowed) {
      s.silenceMode = true;
      makeSilent(startTime(vTime));
      s.vThreshold = s.vCapacity * 20 / 100;
    } else {
      int64_t duration;
      {
        std::lock_guard<std::recursive_mutex> lock(m_FrameLock);
        duration = m_pVideoBuf->GetDataDuration();
        m_pVideoBuf->Reset();
      }
      if (m_llExcessiveDropStart == -1) {
        m_llExcessiveDropStart = vTime;
        dprintf("[CTarnRtmp::SendDataProc] (%up) Warning! Start dropping excessive video, start PTS:%3.2f, cleared "
                "VBuf dur %3.2f(->%3.2f)\n",
                h, Sec(vTime), Sec(duration), Sec(vTime + duration));
      }
      m_llLastDroppedVTime = vTime + duration;
      return true;
    }
    sendVideo = vTime <= aTime;
  }

  now = NowMs();
  if (!m_bVideoHeaderSent.load() && !m_bAudioHeaderSent.load()) {
    const int64_t t = sendVideo ? vTime : aTime;
    if (haveV && haveA) {
      if (vTime < aTime) {
        dprintf("[CTarnRtmp] (%up) send header only 1 (%.3f, %.3f)\n", h, Sec(aTime), Sec(vTime));
        SendBothHeaders(vData, vSize, aData, aSize, t);
        s.vThreshold = s.vCapacity * 50 / 100;
        s.aThreshold = s.aCapacity * 50 / 100;
      } else {
        const int64_t second = silent ? -1 : m_pAudioBuf->Peek2ndFramePTS();
        if (second == -1) {
          if (now - s.threadStart <= 2999 && !s.silenceMode && !m_bNoAudio.load()) {
            m_pClock->SleepMs(1);
            return true;
          }
          dprintf("[CTarnRtmp] (%up) send header only 2 (%.3f, %.3f)\n", h, Sec(aTime), Sec(vTime));
          SendBothHeaders(vData, vSize, aData, aSize, t);
          s.aThreshold = s.aCapacity * 50 / 100;
          if (!s.silenceMode) s.vThreshold = s.vCapacity * 50 / 100;
        } else if (second <= vTime) {
          // The front audio frame ends before the video starts.
          {
            std::lock_guard<std::recursive_mutex> lock(m_FrameLock);
            m_pAudioBuf->RemoveFrontFrame();
          }
          if (s.headerDropCount++ == 0) s.headerDropFirst = aTime;
          s.headerDropLast = aTime;
          return true;
        } else {
          dprintf("[CTarnRtmp] (%up) send header only 3 (%.3f, %.3f)\n", h, Sec(aTime), Sec(vTime));
          SendBothHeaders(vData, vSize, aData, aSize, t);
          s.vThreshold = s.vCapacity * 50 / 100;
          s.aThreshold = s.aCapacity * 50 / 100;
        }
      }
    } else {
      if (now - s.threadStart < 3000) {
        m_pClock->SleepMs(1);
        return true;
      }
      dprintf(haveV ? "[CTarnRtmp] (%up) warning - no audio data\n" : "[CTarnRtmp] (%up) warning - no video data\n", h);
      s.vThreshold = s.vCapacity * 50 / 100;
      s.aThreshold = s.aCapacity * 50 / 100;
    }
  }
  if (s.headerDropCount) {
    if (s.headerDropCount == 1)
      dprintf("[CTarnRtmp] (%up) Warning! 1 audio frame dropped (%.3f)\n", h, Sec(s.headerDropFirst));
    else
      dprintf("[CTarnRtmp] (%up) Warning! %u audio frames dropped (%.3f -> %.3f)\n", h, s.headerDropCount,
              Sec(s.headerDropFirst), Sec(s.headerDropLast));
    s.headerDropCount = 0;
  }

  PrintGapWarning(vTime, haveV, aTime, haveA, now);
  if (sendVideo)
    SendVideoFromQueue(vData, vSize, vTime);
  else
    SendAudioFromQueue(aData, aSize, aTime, silent);
  PrintStatistics(NowMs());
  return true;
}

void CTarnRtmp::PrintGapWarning(int64_t vTime, bool haveV, int64_t aTime, bool haveA, uint32_t now) {
  RunState& s = m_Run;
  int64_t minGap = INT64_MAX;
  if (haveV && s.lastSentA != -1) minGap = std::min<int64_t>(minGap, std::llabs(vTime - s.lastSentA));
  if (haveA && s.lastSentV != -1) minGap = std::min<int64_t>(minGap, std::llabs(aTime - s.lastSentV));
  if (haveV && haveA) minGap = std::min<int64_t>(minGap, std::llabs(aTime - vTime));
  if (minGap != INT64_MAX) m_llMaxMinGap = std::max(m_llMaxMinGap, minGap);
  if (!haveV) ++m_uVideoEmptyCount;
  if (!haveA) ++m_uAudioEmptyCount;
  if (!(m_uVideoEmptyCount || m_uAudioEmptyCount || m_llMaxMinGap >= 10000001) || now - m_uLastGapPrint <= 4000)
    return;
  // The publisher's own last times differ from the thread's after a failed
  // send; "A"/"V" marks the kind sent last.
  auto text = [&](int64_t frameTime, int64_t threadLast, int64_t sentLast, bool lastIsThis, char kind) {
    char out[96];
    const bool differs = sentLast != threadLast;
    if (lastIsThis)
      differs ? snprintf(out, sizeof out, "%.3f(%.3f, %.3f, %c)", Sec(frameTime), Sec(threadLast), Sec(sentLast), kind)
              : snprintf(out, sizeof out, "%.3f(%.3f, %c)", Sec(frameTime), Sec(threadLast), kind);
    else
      differs ? snprintf(out, sizeof out, "%.3f(%.3f, %.3f)", Sec(frameTime), Sec(threadLast), Sec(sentLast))
              : snprintf(out, sizeof out, "%.3f(%.3f)", Sec(frameTime), Sec(threadLast));
    return std::string(out);
  };
  const int64_t sentV = m_llLastSentVTime.load(), sentA = m_llLastSentATime.load();
  const std::string v = text(vTime, s.lastSentV, sentV, sentV == s.lastSentAny, 'V');
  const std::string a = text(aTime, s.lastSentA, sentA, sentA == s.lastSentAny, 'A');
  dprintf("[CTarnRtmp] (%up) warning - Gap:%.3f, NoV:%u, NoA:%u, %s, %s\n", m_uHeight.load(), Sec(m_llMaxMinGap),
          m_uVideoEmptyCount, m_uAudioEmptyCount, v.c_str(), a.c_str());
  m_llMaxMinGap = 0;
  m_uVideoEmptyCount = m_uAudioEmptyCount = 0;
  m_uLastGapPrint = now;
}

void CTarnRtmp::SendVideoFromQueue(const uint8_t* data, uint32_t size, int64_t vTime) {
  RunState& s = m_Run;
  const uint32_t h = m_uHeight.load();
  int64_t t = vTime;
  if (s.lastSentV != -1 && s.lastSentV >= vTime) {
    t = s.lastSentV + 100000;
    m_VRollbackLog.Print(
        "[CTarnRtmp] (%up) warning - video track rollback(%.3f), lastVPTS:(%.3f), diff:%+.3f, new PTS:(%.3f) ; "
        "lastAPTS:(%.3f)\n",
        h, Sec(vTime), Sec(s.lastSentV), Sec(vTime - s.lastSentV), Sec(t), Sec(s.lastSentA));
  } else if (s.lastSentV != -1 && vTime - s.lastSentV <= 99999) {
    m_SmallGapLog.Print("[CTarnRtmp] (%up) warning - small video gap(%+.3f), thisVPTS(%.3f), lastVPTS:(%.3f)\n", h,
                        Sec(vTime - s.lastSentV), Sec(vTime), Sec(s.lastSentV));
  }
  if (s.lastSentAny != -1) {
    const char* kind = s.lastWasVideo ? "Video" : "Audio";
    if (t < s.lastSentAny) {
      ++m_uRollbackCount;
      if (m_uRollbackCount < 100 || m_uRollbackCount % 1000 == 0)
        dprintf("[CTarnRtmp] (%up) warning - send video rollback(%.3f), last:%s(%.3f), diff:%+.3f, %u\n", h, Sec(t),
                kind, Sec(s.lastSentAny), Sec(t - s.lastSentAny), m_uRollbackCount);
    } else if (t - s.lastSentAny >= 2500000) {
      ++m_uBigGapCount;
      if (m_uBigGapCount < 100 || m_uBigGapCount % 1000 == 0)
        dprintf("[CTarnRtmp] (%up) warning - send video big gap(%.3f), last:%s(%.3f), diff:%+.3f, %u\n", h, Sec(t),
                kind, Sec(s.lastSentAny), Sec(t - s.lastSentAny), m_uBigGapCount);
    }
  }
  SendVideoPacket(data, size, t, false);
  {
    std::lock_guard<std::recursive_mutex> lock(m_FrameLock);
    if (RTMP* r = Session()) r->m_sb.sb_windowBytes = 0;
    m_pVideoBuf->RemoveFrontFrame();
  }
  {
    std::lock_guard<std::mutex> lock(m_SpeedLock);
    m_uSpeedTimes[m_uSpeedIndex] = NowMs();
    m_uSpeedIndex = (m_uSpeedIndex + 1) % 100;
  }
  s.lastSentV = t;
  s.lastSentAny = t;
  s.lastWasVideo = true;
}

void CTarnRtmp::SendAudioFromQueue(const uint8_t* data, uint32_t size, int64_t aTime, bool silent) {
  RunState& s = m_Run;
  const uint32_t h = m_uHeight.load();
  if (s.lastSentAny != -1) {
    const char* kind = s.lastWasVideo ? "Video" : "Audio";
    if (aTime < s.lastSentAny) {
      ++m_uRollbackCount;
      if (m_uRollbackCount < 100 || m_uRollbackCount % 1000 == 1)
        dprintf("[CTarnRtmp] (%up) warning - send audio rollback(%.3f), last:%s(%.3f), diff:%+.3f, %u\n", h,
                Sec(aTime), kind, Sec(s.lastSentAny), Sec(aTime - s.lastSentAny), m_uRollbackCount);
    } else if (aTime - s.lastSentAny >= 2500000) {
      ++m_uBigGapCount;
      if (m_uBigGapCount < 100 || m_uBigGapCount % 1000 == 1)
        dprintf("[CTarnRtmp] (%up) warning - send audio big gap(%.3f), last:%s(%.3f), diff:%+.3f, %u\n", h,
                Sec(aTime), kind, Sec(s.lastSentAny), Sec(aTime - s.lastSentAny), m_uBigGapCount);
    }
  }
  SendAudioPacket(data, size, aTime, false);
  {
    std::lock_guard<std::recursive_mutex> lock(m_FrameLock);
    if (RTMP* r = Session()) r->m_sb.sb_windowBytes = 0;
    if (!silent) m_pAudioBuf->RemoveFrontFrame();
  }
  s.lastSentA = aTime;
  s.lastSentAny = aTime;
  s.lastWasVideo = false;
}

void CTarnRtmp::PrintStatistics(uint32_t now) {
  RunState& s = m_Run;
  if (!m_bStatWindowStarted) {
    m_bStatWindowStarted = true;
    m_uStatWindowStart = now;
    return;
  }
  const uint32_t elapsed = now - m_uStatWindowStart;
  if (elapsed < 5000) return;
  const float kbps = static_cast<float>(m_uBitsSent.load()) / elapsed;
  m_fOutputKbps = kbps;
  m_uOutputKbpsTime = now;
  const double wall = (now - s.threadStart) / 1000.0;
  const int64_t fedA = m_llLastATime.load(), fedV = m_llLastVTime.load();
  dprintf("[CTarnRtmp] (%up)%8.2fkbps, A/V dur: %ums(%u), %ums(%u), %.3f(%+.3f), %.3f(%+.3f), AQ:%u%%/%u%%/%.3f(%.3f), "
          "VQ:%u%%/%u%%/%.3f(%.3f), MaxV:%u, Silent:%u\n",
          m_uHeight.load(), kbps, m_uAIntervalSum / std::max(m_uAIntervalCount, 1u), m_uAIntervalCount,
          m_uVIntervalSum / std::max(m_uVIntervalCount, 1u), m_uVIntervalCount, Sec(s.lastSentA),
          Sec(s.lastSentA) - wall, Sec(s.lastSentV), Sec(s.lastSentV) - wall, Percent(s.maxACount, s.aCapacity),
          Percent(s.maxARing, s.aRing), Sec(fedA), Sec(fedA - s.lastSentA), Percent(s.maxVCount, s.vCapacity),
          Percent(s.maxVRing, s.vRing), Sec(fedV), Sec(fedV - s.lastSentV), s.maxVSize, s.silentCount);
  m_uStatWindowStart = now;
  m_uBitsSent = 0;
  s.silentCount = 0;
  s.maxVSize = s.maxVCount = s.maxACount = s.maxVRing = s.maxARing = 0;
}

void CTarnRtmp::SpeedTestPass() {
  if (!m_pSpeedFrame) {
    m_pSpeedFrame.reset(new (std::nothrow) uint8_t[kSpeedFrameSize]);
    if (!m_pSpeedFrame) return;
    const uint32_t white = std::min(kWhiteVideoIDRSize, kSpeedFrameSize);
    memcpy(m_pSpeedFrame.get(), g_WhiteVideoIDR, white);
    static const uint8_t kPad[3] = {0, 0, 3};
    for (uint32_t i = white; i < kSpeedFrameSize; ++i) m_pSpeedFrame[i] = kPad[(i - white) % 3];
    dprintf("[CTarnRtmp] Speed Test: %d / %u = %u ms\n", 64296, m_uSpeedLimit, 64296 / m_uSpeedLimit);
  }
  const uint32_t interval = 64296 / m_uSpeedLimit;
  m_llSpeedTestTime += kSpeedFrameStep;
  const int64_t before = Now();
  SendVideoPacket(m_pSpeedFrame.get(), kSpeedFrameSize, m_llSpeedTestTime, false);
  const int64_t elapsed = Now() - before;
  const uint32_t speed = elapsed >= 10000 ? static_cast<uint32_t>(640000000 / elapsed) : 0;
  RTMP* r = Session();
  m_SpeedLog.Print("[CTarnRtmp] Speed: %u, %u, %d (%lld us)\n", speed, GetTestSpeed(),
                   r ? static_cast<int>(r->m_outputBitrate) : -1, static_cast<long long>(elapsed / 10));
  {
    std::lock_guard<std::mutex> lock(m_SpeedLock);
    m_uSpeedTimes[m_uSpeedIndex] = NowMs();
    m_uSpeedIndex = (m_uSpeedIndex + 1) % 100;
  }
  const uint32_t spent = static_cast<uint32_t>(elapsed / 10000);
  if (interval > spent && interval - spent >= 6) m_pClock->SleepMs(interval - spent - 4);
}

bool CTarnRtmp::SendMetadataPacket() {
  RTMP* r = Session();
  dprintf("(%up) (CTarnRtmp::SendMetadataPacket) \n", m_uHeight.load());
  if (!r || !RTMP_IsConnected(r)) {
    dprintf("[CTarnRtmp] Error! RTMP connection is not established! (m_pRtmp:%p)\n", static_cast<void*>(r));
    return false;
  }
  if (!RTMPPacket_Alloc(&m_MetadataPacket, 1024)) {
    dprintf("[CTarnRtmp] Error! RTMPPacket_Alloc failed!\n");
    return false;
  }
  char* p = m_MetadataPacket.m_body;
  char* end = p + 1024;
  const AmfString setDataFrame = AMF_STR("@setDataFrame");
  const AmfString onMetaData = AMF_STR("onMetaData");
  p = AMF_EncodeString(p, end, &setDataFrame);
  p = AMF_EncodeString(p, end, &onMetaData);
  *p++ = AMF_ECMA_ARRAY;
  p = AMF_EncodeInt32(p, end, 13);
  struct Number {
    AmfString name;
    double value;
  };
  const Number before[] = {
      {AMF_STR("duration"), 0},
      {AMF_STR("width"), static_cast<double>(m_uWidth.load())},
      {AMF_STR("height"), static_cast<double>(m_uHeight.load())},
      {AMF_STR("videodatarate"), static_cast<double>(m_uVideoKbps.load())},
      {AMF_STR("framerate"), static_cast<double>(m_uFPS.load())},
      {AMF_STR("videocodecid"), 7},
      {AMF_STR("audiodatarate"), static_cast<double>(m_uAudioKbps.load())},
      {AMF_STR("audiosamplerate"), static_cast<double>(m_uSampleRate.load())},
      {AMF_STR("audiosamplesize"), static_cast<double>(m_uSampleSize.load())},
  };
  for (const Number& n : before) p = AMF_EncodeNamedNumber(p, end, &n.name, n.value);
  const AmfString stereo = AMF_STR("stereo");
  p = AMF_EncodeNamedBoolean(p, end, &stereo, m_uChannels.load() >= 2);
  const AmfString codec = AMF_STR("audiocodecid");
  p = AMF_EncodeNamedNumber(p, end, &codec, 10);
  const AmfString encoderName = AMF_STR("encoder"), encoder = AMF_STR("VelaCastPublisher");
  p = AMF_EncodeNamedString(p, end, &encoderName, &encoder);
  const AmfString filesize = AMF_STR("filesize");
  p = AMF_EncodeNamedNumber(p, end, &filesize, 0);
  if (!p || end - p < 3) return false;
  *p++ = 0;
  *p++ = 0;
  *p++ = AMF_OBJECT_END;
  m_MetadataPacket.m_headerType = RTMP_PACKET_SIZE_LARGE;
  m_MetadataPacket.m_packetType = RTMP_PACKET_TYPE_INFO;
  m_MetadataPacket.m_nChannel = 4;
  m_MetadataPacket.m_nTimeStamp = 0;
  m_MetadataPacket.m_hasAbsTimestamp = 0;
  m_MetadataPacket.m_nInfoField2 = r->m_stream_id;
  m_MetadataPacket.m_nBodySize = static_cast<uint32_t>(p - m_MetadataPacket.m_body);
  if (!SendRtmpPacket(&m_MetadataPacket)) {
    dprintf("[CTarnRtmp] Error! SendRtmpPacket failed!\n");
    NotifySendFailed();
    return false;
  }
  m_uBitsSent += m_MetadataPacket.m_nBodySize * 8;
  return true;
}

int CTarnRtmp::SendRtmpPacket(RTMPPacket* packet) {
  RTMP* r = Session();
  if (!r) return 0;
  int ok;
  if (packet) {
    ok = RTMP_SendPacket(r, packet, 0);
  } else {
    if (NowMs() - m_uLastSendTime.load() <= 1000) return 1;
    ok = RTMP_SendCtrl(r, 8, 0, 0);
    m_KeepAliveLog.Print("[CTarnRtmp] (%up) send keep alive (%s)\n", m_uHeight.load(), ok ? "OK" : "NG");
  }
  if (ok) m_uLastSendTime = NowMs();
  return ok;
}

void CTarnRtmp::DropGOP() {
  const uint32_t started = NowMs();
  dprintf("[CTarnRtmp::DropGOP] >>\n");
  if (m_pVideoBuf && m_pAudioBuf) {
    std::lock_guard<std::recursive_mutex> lock(m_FrameLock);
    const int64_t target = m_llLastIDRTime.load();
    uint8_t* data;
    uint32_t size;
    int64_t vFirst = -1, vTime = -1, aFirst = -1, aTime = -1;
    while (m_pVideoBuf->PeekFrontFrame(&data, &size, &vTime) && vTime < target) {
      if (vFirst == -1) vFirst = vTime;
      m_pVideoBuf->RemoveFrontFrame();
    }
    int64_t aSecond = -1;
    while (m_pAudioBuf->PeekFrontFrame(&data, &size, &aTime)) {
      aSecond = m_pAudioBuf->Peek2ndFramePTS();
      if (aSecond != -1 && aSecond >= target) break;
      if (aFirst == -1) aFirst = aTime;
      m_pAudioBuf->RemoveFrontFrame();
    }
    dprintf("[CTarnRtmp::DropGOP] (%up) target PTS(%lld), A(%lld->%lld,%lld [%.3f]), V(%lld->%lld [%.3f])\n",
            m_uHeight.load(), static_cast<long long>(target), static_cast<long long>(aFirst),
            static_cast<long long>(aTime), static_cast<long long>(aSecond), Sec(aTime - aFirst),
            static_cast<long long>(vFirst), static_cast<long long>(vTime), Sec(vTime - vFirst));
  }
  dprintf("[CTarnRtmp::DropGOP] << spent time: %u ms\n", NowMs() - started);
}

}  // namespace zorvik
