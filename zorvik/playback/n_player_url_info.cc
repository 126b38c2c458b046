#include "zorvik/playback/n_player_url_info.h"

#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "zorvik/foundation/kernel_log.h"
#include "zorvik/foundation/threader.h"
#include "zorvik/playback/flv_tags.h"

namespace zorvik {

uint32_t NowMs32() { return static_cast<uint32_t>(MonotonicMs()); }

nPlayerURLInfo::nPlayerURLInfo(const std::wstring& address, const std::wstring& host, const std::wstring& path,
                               uint32_t port, uint32_t streamType, uint32_t resolution)
    : m_Address(address),
      m_Hostname(host),
      m_GetPath(path),
      m_uPort(port),
      m_uStreamType(streamType),
      m_uResolution(resolution) {}

nPlayerURLInfo::~nPlayerURLInfo() { ReleaseResource(); }

bool nPlayerURLInfo::PrepareResource() {
  if (!m_pResHeader) m_pResHeader.reset(new (std::nothrow) HttpHeaderReader());
  if (m_pResHeader) m_pResHeader->Reset();
  if (!m_pCRingBuf) {
    std::unique_ptr<CRingBuf> ring(new (std::nothrow) CRingBuf(kStreamRingSize));
    if (!ring || ring->GetSize() == 0) {
      dprintf("PrepareResource) Error - Create m_pCRingBuf failed\n");
      return false;
    }
    m_pCRingBuf = std::move(ring);
  }
  m_pCRingBuf->Reset();
  return m_pResHeader != nullptr;
}

void nPlayerURLInfo::CloseNetLink() {
  const bool close = !(m_nState == kStreamClosed && !m_bUnderConnecting);
  bool taken = false;
  if (m_pSockDumpo) {
    // The link is taken while the callback is still set: a connection ending
    // meanwhile clears the slot in OnNetClosed instead of freeing the link
    // under us.
    taken = m_pSockDumpo->SetBaseOption(net::BASEOPT_CLOSE_HELD_LINK, close ? 1 : 0, nullptr, &m_pINetSend);
    m_pSockDumpo->SetBaseOption(net::BASEOPT_SET_CALLBACK, 0, nullptr, nullptr);
  } else {
    taken = m_pINetSend.exchange(nullptr) != nullptr;
  }
  if (taken) m_nState = kStreamClosed;
  uint32_t start = NowMs32();
  bool logged = false;
  while (m_bUnderConnecting && NowMs32() - start < 5000) {
    if (!logged) {
      dprintf("[CloseNetLink] Warning! waiting to connecting completed\n");
      logged = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  m_bUnderConnecting = false;
  m_uRetryCount = 0;
}

void nPlayerURLInfo::ReleaseResource() {
  // A connection thread waiting for room in the ring gives up.
  uint32_t expected = 0;
  m_uRscState.compare_exchange_strong(expected, 1);
  CloseNetLink();
  // Releasing the client joins its connection threads: nothing touches the
  // ring or the header reader after this.
  for (net::IBaseNet** client : {&m_pSockDumpo, &m_pRetiredSockDumpo}) {
    if (*client) (*client)->ReleaseNet();
    *client = nullptr;
  }
  m_uRedirects = 0;
  m_pINetSend = nullptr;
  m_pCRingBuf.reset();
  m_pResHeader.reset();
  m_nState = kStreamIdle;
  m_uReceivedSize = 0;
  m_uCarried = 0;
  m_nSkip = -1;
  m_uFlvHeaderLeft = 0;
  m_llFirstVPTS = -1;
  m_llFirstAPTS = -1;
  m_llFirstPTS = -1;
  m_uReceivedVPts = 0xFFFFFFFFu;
  m_uReceivedAPts = 0xFFFFFFFFu;
  m_FirstIDRPTS = -1;
  m_nStartGetFirstPacket = 0;
  m_uWallTime = 0;
  m_uConnectWallTime = 0;
  m_uPreParsedVPts = 0;
  m_uPreParsedAPts = 0;
  m_llInfoCount = 0;
  m_uPoorCount = 0;
  m_uBadCount = 0;
  m_bPairCheck = false;
  m_bHttpRefused = false;
  m_nLeadingTime = kInitialLeadingTime;
  m_uRscState = 0;
}

void nPlayerURLInfo::SafeReleaseResource() {
  m_uRscState = 1;
  uint32_t start = NowMs32();
  while (m_uRscState == 1 && m_nState == kStreamReceiving && m_pINetSend) {
    if (NowMs32() - start > 100) {
      dprintf("[nPlayerURLInfo] Warning! waiting to release resource already timeout\n");
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ReleaseResource();
}

void nPlayerURLInfo::ResetQuality() {
  m_llInfoCount = 0;
  m_eQuality = 0;
  m_uPoorCount = 0;
  m_uBadCount = 0;
  m_uMinInfoCount = 4;
  m_uFullInfoCount = 8;
}

void nPlayerURLInfo::UpdateFirstInfo(bool video, uint32_t timeStamp, uint32_t now) {
  std::atomic<int64_t>& first = video ? m_llFirstVPTS : m_llFirstAPTS;
  if (first == -1) {
    first = timeStamp;
    (video ? m_uFirstVWall : m_uFirstAWall) = now;
  } else {
    dprintf("[nPlayerURLInfo] warning - first %s info has already updated\n", video ? "video" : "audio");
  }
  int64_t v = m_llFirstVPTS;
  int64_t a = m_llFirstAPTS;
  if (v >= 0 && a >= 0) {
    if (v <= a) {
      m_llFirstPTS = v;
      m_nStartGetFirstPacket = m_uFirstVWall;
      dprintf("[nPlayerURLInfo] updated by video, m_llFirstPTS:%lld, m_nStartGetFirstPacket:%u\n",
              static_cast<long long>(v), m_uFirstVWall);
    } else {
      m_llFirstPTS = a;
      m_nStartGetFirstPacket = m_uFirstAWall;
      dprintf("[nPlayerURLInfo] updated by audio, m_llFirstPTS:%lld, m_nStartGetFirstPacket:%u\n",
              static_cast<long long>(a), m_uFirstAWall);
    }
  } else if (v >= 0) {
    m_llFirstPTS = v;
    m_nStartGetFirstPacket = m_uFirstVWall;
    dprintf("[nPlayerURLInfo] temporarily updated by video, m_llFirstPTS:%lld, m_nStartGetFirstPacket:%u\n",
            static_cast<long long>(v), m_uFirstVWall);
  } else if (a >= 0) {
    m_llFirstPTS = a;
    m_nStartGetFirstPacket = m_uFirstAWall;
    dprintf("[nPlayerURLInfo] temporarily updated by audio, m_llFirstPTS:%lld, m_nStartGetFirstPacket:%u\n",
            static_cast<long long>(a), m_uFirstAWall);
  }
}

bool nPlayerURLInfo::UpdateQualityInfo(uint32_t wall, uint32_t now) {
  m_uWallTime = wall;
  int32_t leading = static_cast<int32_t>(m_uReceivedVPts.load() - static_cast<uint32_t>(m_llFirstVPTS.load()) - wall);
  if (leading < m_nLeadingTime) {
    ++m_llInfoCount;
    bool log = now - m_uLastPoorLog >= 250;
    if (leading >= -1000) {
      m_uPoorCount = 0;
      m_uBadCount = 0;
    } else if (leading >= -2000) {
      ++m_uPoorCount;
      m_uBadCount = 0;
      if (log) {
        m_uLastPoorLog = now;
        dprintf("[UpdateQualityInfo] (%up) warning - quality is poor, wall time,%d, leading time,%d, poor count:%d, "
                "bad count:%d\n",
                m_uResolution, wall, leading, m_uPoorCount.load(), m_uBadCount.load());
      }
    } else {
      m_uPoorCount += leading >= -3000 ? 2 : leading >= -4000 ? 4 : 8;
      ++m_uBadCount;
      if (log) {
        m_uLastPoorLog = now;
        dprintf("[UpdateQualityInfo] (%up) warning - quality is bad, wall time,%d, leading time,%d, poor count:%d, "
                "bad count:%d\n",
                m_uResolution, wall, leading, m_uPoorCount.load(), m_uBadCount.load());
      }
    }
  }
  m_nLeadingTime = leading;
  return leading >= -1000;
}

int nPlayerURLInfo::DecideQuality(uint32_t now) {
  int quality;
  int64_t count = m_llInfoCount;
  int32_t lag = static_cast<int32_t>(m_uPreParsedVPts.load() - m_uReceivedVPts.load());
  if (m_nState != kStreamReceiving || count < m_uMinInfoCount) {
    quality = 0;
  } else if (count < m_uFullInfoCount) {
    quality = m_uBadCount >= m_uMinInfoCount ? 2 : 0;
  } else if (m_uBadCount >= m_uMinInfoCount || m_uPoorCount >= m_uFullInfoCount ||
             (lag <= -2001 && m_uPreParsedVPts != 0)) {
    quality = 2;
  } else {
    quality = 1;
  }
  if (quality == 2 && now - m_uLastDecideLog >= 250) {
    m_uLastDecideLog = now;
    dprintf("[DecideQuality] (%up) (QoS) warning- decide quality is not good, (Info count,%lld) (m_nState,%d) Wall "
            "time,%d, leading time,%d, PTSdiff:%d, m_uPreParsedVPts:%d, m_uReceivedVPts:%u\n",
            m_uResolution, static_cast<long long>(count), m_nState.load(), m_uWallTime.load(), m_nLeadingTime.load(),
            lag, m_uPreParsedVPts.load(), m_uReceivedVPts.load());
  }
  m_eQuality = quality;
  return quality;
}

TagScanResult nPlayerURLInfo::ScanTags(const uint8_t* data, uint32_t size, uint32_t now) {
  TagScanResult result;
  uint32_t at = 0;
  if (m_nSkip > 0) {
    uint32_t skip = m_nSkip > static_cast<int64_t>(size) ? size : static_cast<uint32_t>(m_nSkip);
    at = skip;
    m_nSkip -= skip;
  }
  bool first = true;
  while (at < size) {
    uint8_t unit[kFlvTagUnitSize];
    uint32_t need = kFlvTagUnitSize - m_uCarried;
    if (size - at < need) {
      memcpy(m_Carry + m_uCarried, data + at, size - at);
      m_uCarried += size - at;
      break;
    }
    memcpy(unit, m_Carry, m_uCarried);
    memcpy(unit + m_uCarried, data + at, need);
    m_uCarried = 0;
    at += need;
    FLVTagInfo info;
    ReadFLVTag(unit, &info);
    uint32_t inChunk = size - at < info.dataSize ? size - at : info.dataSize;
    ScanTag(unit, data + at, inChunk, at, first, now, &result);
    first = false;
    at += inChunk;
    m_nSkip = info.dataSize - inChunk;
  }
  return result;
}

void nPlayerURLInfo::ScanTag(const uint8_t* unit, const uint8_t* body, uint32_t bodyInChunk, uint32_t offset,
                             bool firstInChunk, uint32_t now, TagScanResult* result) {
  FLVTagInfo info;
  ReadFLVTag(unit, &info);
  if (info.type == kFlvTagAudio) {
    AudioTag tag;
    if (!ReadAudioTag(body, bodyInChunk, &tag)) {
      dprintf("[UpdateReceivedAVPTS] (%up) info - data is not enough for audio tag info\n", m_uResolution);
      return;
    }
    if (tag.aacPacketType == 0 && bodyInChunk >= 4 && tag.freqIndex == 15) dprintf("samplingFrequencyIndex is 0xf\n");
    if (tag.aacPacketType == 1 && m_llFirstAPTS == -1) {
      UpdateFirstInfo(false, info.timeStamp, now);
      dprintf(firstInChunk ? "[UpdateReceivedAVPTS] (%up) pURLInfo->m_llFirstAPTS:%lld, this PTS:%u\n"
                           : "[UpdateReceivedAVPTS] (%up) 2-pURLInfo->m_llFirstAPTS:%lld, this PTS:%u\n",
              m_uResolution, static_cast<long long>(m_llFirstAPTS.load()), info.timeStamp);
    }
    m_uReceivedAPts = info.timeStamp;
    ++m_uRecvATags;
    m_uRecvABytes += info.dataSize;
  } else if (info.type == kFlvTagVideo) {
    VideoTag tag;
    if (!ReadVideoTag(body, bodyInChunk, &tag)) {
      dprintf("[UpdateReceivedAVPTS] (%up) info - data is not enough for video tag info\n", m_uResolution);
      return;
    }
    bool nal = tag.avcPacketType == 1;
    if (nal && tag.frameType == 1) {
      uint32_t tagOffset = offset >= kFlvTagUnitSize ? offset - kFlvTagUnitSize + 4 : 0;
      if (!result->idrFound) {
        result->idrFound = true;
        result->idrTimeStamp = info.timeStamp;
        result->idrOffset = tagOffset;
        dprintf(firstInChunk ? "[UpdateReceivedAVPTS] (%up) 1.Find first IDR PTS:%d, offset:%d\n"
                             : "[UpdateReceivedAVPTS] (%up) 2.Find first IDR PTS:%d, offset:%d\n",
                m_uResolution, info.timeStamp, tagOffset);
      }
      if (m_llFirstVPTS == -1) {
        UpdateFirstInfo(true, info.timeStamp, now);
        dprintf(firstInChunk ? "[UpdateReceivedAVPTS] (%up) pURLInfo->m_llFirstVPTS:%lld, this PTS:%u\n"
                             : "[UpdateReceivedAVPTS] (%up) 2-pURLInfo->m_llFirstVPTS:%lld, this PTS:%u\n",
                m_uResolution, static_cast<long long>(m_llFirstVPTS.load()), info.timeStamp);
      }
    }
    if (m_uReceivedVPts != 0xFFFFFFFFu && m_llFirstVPTS != -1) UpdateQualityInfo(now - m_nStartGetFirstPacket, now);
    if (nal || m_llFirstVPTS != -1) {
      m_uReceivedVPts = info.timeStamp;
      m_uReceivedVSize = info.dataSize;
      ++m_uRecvVTags;
      m_uRecvVBytes += info.dataSize;
    }
  } else {
    dprintf("[UpdateReceivedAVPTS] (%up) Warning - unknown tag:%d size:%d, (path:%s)\n", m_uResolution, info.type,
            info.dataSize, PathForLog(WideToUtf8(m_GetPath.c_str())).c_str());
  }
}

}  // namespace zorvik
