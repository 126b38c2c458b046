// Video and audio messages of the live publisher: sequence headers first,
// then length-prefixed NAL units and raw AAC frames as FLV tag bodies.
#include <algorithm>

#include "zorvik/rtmp/avc_convert.h"
#include "zorvik/rtmp/tarn_rtmp_impl.h"

namespace zorvik {
namespace {

constexpr uint64_t kMiB = 1048576;
constexpr uint32_t kMaxVideoBody = 0xFFFFFFFFu - 64;

double Sec(int64_t t) { return static_cast<double>(t) / 10000000.0; }

void FillHeader(RTMPPacket* p, uint8_t headerType, uint8_t type, int channel, uint32_t ts, int32_t stream,
                uint32_t size) {
  p->m_headerType = headerType;
  p->m_packetType = type;
  p->m_nChannel = channel;
  p->m_nTimeStamp = ts;
  p->m_nInfoField2 = stream;
  p->m_hasAbsTimestamp = 0;
  p->m_nBodySize = size;
}

}  // namespace

bool CTarnRtmp::SendVideoPacket(const uint8_t* frame, uint32_t size, int64_t time, bool headerOnly) {
  const uint32_t h = m_uHeight.load();
  if (headerOnly && m_bVideoHeaderSent.load()) {
    dprintf("[CTarnRtmp] (%up) Warning! Video header packet has been sent already! (%.3f)\n", h, Sec(time));
    return true;
  }
  RTMP* r = Session();
  if (!frame || size == 0 || m_bStop.load() || !r || !RTMP_IsConnected(r)) return false;

  // Sized by a counting pass: a 3-byte start code grows by one byte.
  const uint64_t converted = AvcConvertedSize(frame, size);
  if (converted + 5 > kMaxVideoBody) return false;
  if (m_uVideoBodyCapacity < converted + 5 + 32)
    m_uVideoBodyCapacity = std::min<uint64_t>((converted + 5 + 32 + kMiB) / kMiB * kMiB, 8192 * kMiB);
  if (!RTMPPacket_Alloc(&m_VideoPacket,
                        static_cast<uint32_t>(std::min<uint64_t>(m_uVideoBodyCapacity, kMaxVideoBody)))) {
    dprintf("[CTarnRtmp] (%up) Error! RTMPPacket_Alloc for video packet failed! (%.3f)\n", h, Sec(time));
    return false;
  }
  uint8_t* body = reinterpret_cast<uint8_t*>(m_VideoPacket.m_body);
  uint32_t outSize = 0, spsOff = 0, spsLen = 0, ppsOff = 0, ppsLen = 0;
  bool key = false;
  ConvertFrameH264toAVC1(frame, size, body + 5, &outSize, &key, &spsOff, &spsLen, &ppsOff, &ppsLen);

  // The SPS must hold its header and three profile bytes.
  if (!m_bVideoHeaderSent.load() && spsLen >= 8 && ppsLen > 4) {
    const uint32_t sps = spsLen - 4, pps = ppsLen - 4;
    if (!RTMPPacket_Alloc(&m_VideoHeaderPacket, spsLen + ppsLen + 8)) {
      dprintf("[CTarnRtmp] (%up) Error! RTMPPacket_Alloc for video header packet failed!\n", h);
    } else {
      uint8_t* p = reinterpret_cast<uint8_t*>(m_VideoHeaderPacket.m_body);
      const uint8_t* spsUnit = body + 5 + spsOff + 4;
      const uint8_t* ppsUnit = body + 5 + ppsOff + 4;
      uint8_t* q = p;
      *q++ = 0x17;
      *q++ = 0x00;
      *q++ = 0;
      *q++ = 0;
      *q++ = 0;
      *q++ = 0x01;
      *q++ = spsUnit[1];
      *q++ = spsUnit[2];
      *q++ = spsUnit[3];
      *q++ = 0xFF;
      *q++ = 0xE1;
      *q++ = static_cast<uint8_t>(sps >> 8);
      *q++ = static_cast<uint8_t>(sps);
      q = std::copy(spsUnit, spsUnit + sps, q);
      *q++ = 0x01;
      *q++ = static_cast<uint8_t>(pps >> 8);
      *q++ = static_cast<uint8_t>(pps);
      q = std::copy(ppsUnit, ppsUnit + pps, q);
      const uint32_t headerSize = static_cast<uint32_t>(q - p);
      FillHeader(&m_VideoHeaderPacket, RTMP_PACKET_SIZE_LARGE, RTMP_PACKET_TYPE_VIDEO, 4, 0, r->m_stream_id,
                 headerSize);
      dprintf("[CTarnRtmp] (%up) Send video header (Size:%u) (%.3f)\n", h, headerSize, Sec(time));
      if (SendRtmpPacket(&m_VideoHeaderPacket)) {
        m_uBitsSent += headerSize * 8;
        m_bVideoHeaderSent = true;
      } else {
        dprintf("[CTarnRtmp] (%up) Error! SendRtmpPacket for video header packet failed!\n", h);
        NotifySendFailed();
      }
    }
    if (headerOnly) {
      dprintf("[CTarnRtmp] (%up) m_bVideoHeaderSent = %d (%.3f)\n", h, m_bVideoHeaderSent.load(), Sec(time));
      return true;
    }
  }
  if (!m_bVideoHeaderSent.load()) {
    dprintf("[CTarnRtmp] (%up) Warning! Video header has not been sent yet! (%.3f)\n", h, Sec(time));
    return false;
  }
  if (headerOnly) return true;

  body[0] = key ? 0x17 : 0x27;
  body[1] = 0x01;
  body[2] = body[3] = body[4] = 0;
  FillHeader(&m_VideoPacket, RTMP_PACKET_SIZE_MEDIUM, RTMP_PACKET_TYPE_VIDEO, 4,
             static_cast<uint32_t>(time / 10000), r->m_stream_id, outSize + 5);
  if (!SendRtmpPacket(&m_VideoPacket)) {
    dprintf("[CTarnRtmp] (%up) Error! SendRtmpPacket for video packet failed! (%.3f)\n", h, Sec(time));
    NotifySendFailed();
    return false;
  }
  m_uBitsSent += (outSize + 5) * 8;
  const int64_t last = m_llLastSentVTime.load();
  if (last != -1) {
    const int64_t interval = (time - last) / 10000;
    if (interval < 0)
      dprintf("[CTarnRtmp] (%up) Warning! video pts rollback %lld -> %lld\n", h, static_cast<long long>(last),
              static_cast<long long>(time));
    else if (interval >= 200)
      dprintf("[CTarnRtmp] (%up) Warning! video pts jump %d ms (%.3f sec -> %.3fsec)\n", h,
              static_cast<int>(interval), Sec(last), Sec(time));
    m_uVIntervalSum += static_cast<uint32_t>(interval);
    ++m_uVIntervalCount;
  }
  m_llLastSentVTime = time;
  if (size > 50) m_QoS.FrameSent();
  return true;
}

bool CTarnRtmp::SendAudioPacket(const uint8_t* frame, uint32_t size, int64_t time, bool headerOnly) {
  const uint32_t h = m_uHeight.load();
  if (headerOnly && m_bAudioHeaderSent.load()) {
    dprintf("[CTarnRtmp] (%up) Warning! Audio header packet has been sent already! (%.3f)\n", h, Sec(time));
    return true;
  }
  RTMP* r = Session();
  if (!frame || size == 0 || m_bStop.load() || !r || !RTMP_IsConnected(r)) return false;

  const uint32_t rate = m_uSampleRate.load(), channels = m_uChannels.load();
  const uint32_t adtsHeader = AdtsHeaderSize(frame, size);
  if (!adtsHeader || rate == 0 || channels == 0) {
    m_NotAacLog.Print("[CTarnRtmp] (%up) Error! Not raw AAC frame! (pBuf:{%02X %02X}, Type:%u, Freq:%u, Ch:%u) (%.3f)\n",
                      h, frame[0], size > 1 ? frame[1] : 0, adtsHeader ? 2u : 0u, rate, channels, Sec(time));
    return false;
  }
  // The header alone (7 bytes, 9 with CRC) carries no audio.
  if (size <= adtsHeader) {
    dprintf("[CTarnRtmp] (%up) Error! ADTS frame of %u bytes holds no payload (%.3f)\n", h, size, Sec(time));
    return false;
  }

  if (!m_bAudioHeaderSent.load()) {
    if (!RTMPPacket_Alloc(&m_AudioHeaderPacket, 4)) {
      dprintf("[CTarnRtmp] (%up) Error! RTMPPacket_Alloc for audio header packet failed! (%.3f)\n", h, Sec(time));
    } else {
      m_uAudioFlags = AudioTagFlags(rate, channels);
      const uint16_t config = AudioSpecificConfigFromAdts(frame, channels);
      uint8_t* p = reinterpret_cast<uint8_t*>(m_AudioHeaderPacket.m_body);
      p[0] = m_uAudioFlags;
      p[1] = 0x00;
      p[2] = static_cast<uint8_t>(config >> 8);
      p[3] = static_cast<uint8_t>(config);
      FillHeader(&m_AudioHeaderPacket, RTMP_PACKET_SIZE_LARGE, RTMP_PACKET_TYPE_AUDIO, 5, 0, r->m_stream_id, 4);
      dprintf("[CTarnRtmp] (%up) Send audio header (%.3f)\n", h, Sec(time));
      if (SendRtmpPacket(&m_AudioHeaderPacket)) {
        m_uBitsSent += 32;
        m_bAudioHeaderSent = true;
      } else {
        dprintf("[CTarnRtmp] (%up) Error! SendRtmpPacket for audio header packet failed! (%.3f)\n", h, Sec(time));
        NotifySendFailed();
      }
    }
    if (headerOnly) {
      dprintf("[CTarnRtmp] (%up) m_bAudioHeaderSent = %d (%.3f)\n", h, m_bAudioHeaderSent.load(), Sec(time));
      return true;
    }
    if (!m_bAudioHeaderSent.load()) {
      dprintf("[CTarnRtmp] (%up) Warning! Audio header has not been sent yet! (%.3f)\n", h, Sec(time));
      return false;
    }
  }
  if (headerOnly) return true;

  const uint32_t payload = size - adtsHeader;
  if (!RTMPPacket_Alloc(&m_AudioPacket, payload + 2)) {
    dprintf("[CTarnRtmp] (%up) Error! RTMPPacket_Alloc for audio packet failed! (%.3f)\n", h, Sec(time));
    return false;
  }
  uint8_t* body = reinterpret_cast<uint8_t*>(m_AudioPacket.m_body);
  body[0] = m_uAudioFlags;
  body[1] = 0x01;
  std::copy(frame + adtsHeader, frame + size, body + 2);
  FillHeader(&m_AudioPacket, RTMP_PACKET_SIZE_MEDIUM, RTMP_PACKET_TYPE_AUDIO, 5, static_cast<uint32_t>(time / 10000),
             r->m_stream_id, payload + 2);
  if (!SendRtmpPacket(&m_AudioPacket)) {
    dprintf("[CTarnRtmp] (%up) Error! SendRtmpPacket for audio packet failed! (%.3f)\n", h, Sec(time));
    NotifySendFailed();
    return false;
  }
  m_uBitsSent += (payload + 2) * 8;
  const int64_t last = m_llLastSentATime.load();
  if (last != -1) {
    const int64_t interval = (time - last) / 10000;
    if (interval < 0)
      dprintf("[CTarnRtmp] (%up) Warning! audio pts rollback %3.2fsec -> %3.2fsec, m_aPacket.m_nTimeStamp:%ums\n", h,
              Sec(last), Sec(time), m_AudioPacket.m_nTimeStamp);
    else if (interval >= 30)
      dprintf("[CTarnRtmp] (%up) Warning! audio pts jump %d ms (%.3f)\n", h, static_cast<int>(interval), Sec(time));
    m_uAIntervalSum += static_cast<uint32_t>(interval);
    ++m_uAIntervalCount;
  }
  m_llLastSentATime = time;
  return true;
}

}  // namespace zorvik
