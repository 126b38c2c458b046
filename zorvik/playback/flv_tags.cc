/*
 * Takes FLV tag fields apart and rewrites payloads for decoding: H.264 units go behind start
 * codes, AAC frames behind ADTS headers. The H.264 conversions check each length against the
 * remaining input and the output space before copying into the caller's buffer. SpsChangeDetector
 * is the one part with state; it keeps a copy of the last SPS, so access units have to reach it in
 * stream order.
 */
#include "zorvik/playback/flv_tags.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "zorvik/foundation/kernel_log.h"

namespace zorvik {

namespace {

uint32_t Be16(const uint8_t* p) { return (p[0] << 8) | p[1]; }
uint32_t Be24(const uint8_t* p) { return (p[0] << 16) | (p[1] << 8) | p[2]; }
// The cast comes first because a top byte of 0x80 or more would overflow a signed int when shifted
// by 24.
uint32_t Be32(const uint8_t* p) { return (static_cast<uint32_t>(p[0]) << 24) | Be24(p + 1); }

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

// Start of the first start code of two or more zeros and 01 at or after
// `from` that is followed by a NAL header; the header's offset in *nal.
bool NextStartCode(const uint8_t* data, uint32_t size, uint32_t from, uint32_t* start, uint32_t* nal) {
  for (uint32_t i = from; i + 3 < size; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      uint32_t begin = i;
      while (begin > from && data[begin - 1] == 0) --begin;
      *start = begin;
      *nal = i + 3;
      return true;
    }
  }
  return false;
}

}  // namespace

void ReadFLVTag(const uint8_t* unit, FLVTagInfo* info) {
  info->prevTagSize = Be32(unit);
  info->type = unit[4];
  info->dataSize = Be24(unit + 5);
  // The fourth timestamp byte holds the top 8 bits: 00 00 01 followed by 01 gives 0x01000001.
  info->timeStamp = Be24(unit + 8) | (static_cast<uint32_t>(unit[11]) << 24);
  info->streamId = Be24(unit + 12);
}

bool ReadVideoTag(const uint8_t* data, uint32_t size, VideoTag* tag) {
  if (size < 5) return false;
  tag->frameType = data[0] >> 4;
  tag->codecId = data[0] & 0x0F;
  tag->avcPacketType = data[1];
  uint32_t ct = Be24(data + 2);
  // The offset is a signed 24-bit number, so its sign is extended by hand: FF FF FE becomes -2.
  tag->compositionTime = (ct & 0x800000) ? static_cast<int32_t>(ct | 0xFF000000u) : static_cast<int32_t>(ct);
  return true;
}

bool ReadAudioTag(const uint8_t* data, uint32_t size, AudioTag* tag) {
  if (size < 2) return false;
  *tag = AudioTag{};
  tag->soundFormat = data[0] >> 4;
  tag->soundRate = (data[0] >> 2) & 3;
  tag->sampleSize = (data[0] >> 1) & 1;
  tag->channels = data[0] & 1;
  tag->aacPacketType = data[1];
  // These bits are read whatever the packet type, so they mean something only for a configuration
  // packet. Bytes 12 10 give object type 2, rate index 4 and 2 channels.
  if (size >= 4) {
    tag->objectType = data[2] >> 3;
    tag->freqIndex = static_cast<uint8_t>(((data[2] & 7) << 1) | (data[3] >> 7));
    tag->channelConfig = (data[3] >> 3) & 0x0F;
  }
  return true;
}

uint32_t AacSampleRate(uint8_t freqIndex) {
  static const uint32_t kRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                      22050, 16000, 12000, 11025, 8000,  7350};
  return freqIndex < 13 ? kRates[freqIndex] : 0;
}

// The prefix and the start code are both 4 bytes, so the output is never longer than the input
// walked. The buffers must not overlap, as memcpy is used.
uint32_t NalUnitsToAnnexB(const uint8_t* data, uint32_t size, uint32_t from, uint8_t* out, uint32_t capacity,
                          int* units, bool* overflow) {
  uint32_t written = 0;
  *units = 0;
  *overflow = false;
  uint32_t at = from;
  while (at < size && size - at >= 5) {
    uint32_t length = Be32(data + at);
    at += 4;
    if (length > size - at) break;
    // Tested in two steps so that neither the subtraction nor a huge length can wrap.
    if (capacity - written < 4 || capacity - written - 4 < length) {
      *overflow = true;
      *units = 0;
      return 0;
    }
    memcpy(out + written, kStartCode, 4);
    memcpy(out + written + 4, data + at, length);
    written += 4 + length;
    at += length;
    ++*units;
  }
  return written;
}

uint32_t ConfigToAnnexB(const uint8_t* data, uint32_t size, uint32_t at, uint8_t* out, uint32_t capacity,
                        AvcConfigInfo* info) {
  *info = AvcConfigInfo{};
  // version, profile, compatibility, level, length size, SPS count, length.
  if (size < at + 8) return 0;
  info->lengthSizeMinusOne = data[at + 4] & 3;
  info->spsCount = data[at + 5] & 0x1F;
  info->spsLength = Be16(data + at + 6);
  uint32_t sps = at + 8;
  // Compared with what is left rather than by adding to an offset; this also keeps the PPS
  // position within the data.
  if (info->spsLength > size - sps || info->spsLength + 4 > capacity) return 0;
  info->spsFits = true;
  memcpy(out, kStartCode, 4);
  memcpy(out + 4, data + sps, info->spsLength);
  uint32_t written = 4 + info->spsLength;
  uint32_t pps = sps + info->spsLength;
  if (size - pps < 3) return written;
  info->ppsCount = data[pps];
  info->ppsLength = Be16(data + pps + 1);
  if (info->ppsLength > size - pps - 3 || info->ppsLength + 4 > capacity - written) return written;
  info->ppsFits = true;
  memcpy(out + written, kStartCode, 4);
  memcpy(out + written + 4, data + pps + 3, info->ppsLength);
  return written + 4 + info->ppsLength;
}

bool ForEachAdtsFrame(uint8_t* data, uint32_t size, long long pts,
                      const std::function<bool(uint8_t* frame, uint32_t length, long long time)>& feed) {
  uint32_t at = 0;
  long long frames = 0;
  while (at < size) {
    uint8_t* frame = data + at;
    const uint32_t left = size - at;
    uint32_t rate = 0;
    // Without a valid header the whole remainder goes out as one piece, which also ends the loop.
    uint32_t length = left;
    if (left >= kAdtsHeaderSize && frame[0] == 0xFF && (frame[1] & 0xF0) == 0xF0 &&
        (rate = AacSampleRate((frame[2] >> 2) & 15))) {
      length = ((frame[3] & 3u) << 11) | (frame[4] << 3) | (frame[5] >> 5);
      // A length below the header size could stall the loop, and one past the end would overrun
      // the data.
      if (length < kAdtsHeaderSize || length > left) length = left;
    }
    // Computed from the frame count instead of adding a rounded step, so no error builds up: at
    // 48000 Hz frame 3 lies exactly 640000 units after pts.
    if (!feed(frame, length, rate ? pts + frames * kAacFrameSamples * 10000000LL / rate : pts)) return false;
    at += length;
    ++frames;
  }
  return true;
}

// The length field has 13 bits and counts the header, so rawLength may be at most 8184. A payload
// of 364 gives 371, stored as 0 in the fourth byte, 0x2E in the fifth and 3 in the top of the
// sixth.
bool WriteAdtsHeader(uint8_t* out, uint32_t sampleRate, uint8_t channelConfig, uint32_t rawLength) {
  uint8_t index = 3;
  bool known = true;
  if (sampleRate == 44100) {
    index = 4;
  } else if (sampleRate != 48000) {
    known = false;
  }
  uint8_t channels = (channelConfig == 0 || channelConfig > 7) ? 2 : channelConfig;
  uint32_t length = rawLength + kAdtsHeaderSize;
  out[0] = 0xFF;
  out[1] = 0xF9;
  out[2] = static_cast<uint8_t>(0x40 | (index << 2) | (channels >> 2));
  out[3] = static_cast<uint8_t>(((channels & 3) << 6) | ((length >> 11) & 3));
  out[4] = static_cast<uint8_t>(length >> 3);
  out[5] = static_cast<uint8_t>(((length & 7) << 5) | 0x1F);
  out[6] = 0xFC;
  return known;
}

SpsChangeDetector::~SpsChangeDetector() { delete[] m_pHeader; }

// Keeps the buffer; size 0 makes the next SPS the new reference without reporting a change.
void SpsChangeDetector::Reset() { m_uHeaderSize = 0; }

bool SpsChangeDetector::ScanH264SPSChange(const uint8_t* data, uint32_t size) {
  if (!data || size < 10) return false;
  uint32_t start = 0;
  uint32_t nal = 0;
  uint32_t from = 0;
  while (NextStartCode(data, size, from, &start, &nal)) {
    if ((data[nal] & 0x1F) == 7) break;
    // Resuming at the NAL header moves past the start code just found. Clearing nal lets 0 mean
    // that no SPS turned up, as a real header offset is at least 3.
    from = nal;
    nal = 0;
  }
  if (nal == 0) return false;
  uint32_t end = size;
  uint32_t next = 0;
  uint32_t nextNal = 0;
  if (NextStartCode(data, size, nal, &next, &nextNal)) end = next;
  // Only the first kCopySize bytes are kept and compared.
  uint32_t length = std::min(end - nal, kCopySize);
  if (!m_pHeader) {
    m_pHeader = new (std::nothrow) uint8_t[kCopySize];
    if (!m_pHeader) {
      dprintf("[CnPlayer::HeaderChange] Warning! cannot create header buffer\n");
      return false;
    }
    dprintf("[CnPlayer::HeaderChange] First time meet SPS?\n");
    memcpy(m_pHeader, data + nal, length);
    m_uHeaderSize = length;
    return false;
  }
  if (m_uHeaderSize == 0) {
    memcpy(m_pHeader, data + nal, length);
    m_uHeaderSize = length;
    return false;
  }
  if (length == m_uHeaderSize && memcmp(m_pHeader, data + nal, length) == 0) return false;
  // The new SPS becomes the reference, so a change is reported once and not for each repeat.
  memcpy(m_pHeader, data + nal, length);
  m_uHeaderSize = length;
  return true;
}

}  // namespace zorvik
