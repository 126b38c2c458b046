#include "vxrtc/network/rtp_rtcp/rtputils.h"

#include "vx_utility/logging.h"

namespace vxrtc {

namespace {

constexpr unsigned int kMinRtcpPacketLen = 4;
constexpr unsigned int kMaxRtpPacketLen = 2048;
constexpr uint8_t kRtcpTypeSdes = 202;
constexpr uint32_t kOrderWindowTicks = 5000;

}  // namespace

bool GetUint8(const void* p, unsigned int offset, uint8_t* out) {
  if (!p || !out) return false;
  *out = static_cast<const uint8_t*>(p)[offset];
  return true;
}

bool GetUint16(const void* p, unsigned int offset, uint16_t* out) {
  if (!p || !out) return false;
  const uint8_t* b = static_cast<const uint8_t*>(p) + offset;
  *out = static_cast<uint16_t>((b[0] << 8) | b[1]);
  return true;
}

bool GetUint24(const void* p, unsigned int offset, uint32_t* out) {
  if (!p || !out) return false;
  const uint8_t* b = static_cast<const uint8_t*>(p) + offset;
  *out = (static_cast<uint32_t>(b[0]) << 16) | (static_cast<uint32_t>(b[1]) << 8) | b[2];
  return true;
}

bool GetUint32(const void* p, unsigned int offset, uint32_t* out) {
  if (!p || !out) return false;
  const uint8_t* b = static_cast<const uint8_t*>(p) + offset;
  *out = (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
         (static_cast<uint32_t>(b[2]) << 8) | b[3];
  return true;
}

bool SetUint8(void* p, unsigned int offset, uint8_t value) {
  if (!p) return false;
  static_cast<uint8_t*>(p)[offset] = value;
  return true;
}

bool SetUint16(void* p, unsigned int offset, uint16_t value) {
  if (!p) return false;
  uint8_t* b = static_cast<uint8_t*>(p) + offset;
  b[0] = static_cast<uint8_t>(value >> 8);
  b[1] = static_cast<uint8_t>(value);
  return true;
}

bool SetUint24(void* p, unsigned int offset, uint32_t value) {
  if (!p) return false;
  uint8_t* b = static_cast<uint8_t*>(p) + offset;
  b[0] = static_cast<uint8_t>(value >> 16);
  b[1] = static_cast<uint8_t>(value >> 8);
  b[2] = static_cast<uint8_t>(value);
  return true;
}

bool SetUint32(void* p, unsigned int offset, uint32_t value) {
  if (!p) return false;
  uint8_t* b = static_cast<uint8_t*>(p) + offset;
  b[0] = static_cast<uint8_t>(value >> 24);
  b[1] = static_cast<uint8_t>(value >> 16);
  b[2] = static_cast<uint8_t>(value >> 8);
  b[3] = static_cast<uint8_t>(value);
  return true;
}

bool GetRtpFlags(const void* data, unsigned int size, uint8_t* value) {
  if (size < kFixedRtpHeaderSize) return false;
  return GetUint8(data, 0, value);
}

bool GetRtpPayloadType(const void* data, unsigned int size, uint8_t* value) {
  if (size < kFixedRtpHeaderSize || !GetUint8(data, 1, value)) return false;
  *value &= 0x7F;
  return true;
}

bool GetRtpSeqNum(const void* data, unsigned int size, uint16_t* value) {
  if (size < kFixedRtpHeaderSize) return false;
  return GetUint16(data, 2, value);
}

bool GetRtpTimestamp(const void* data, unsigned int size, uint32_t* value) {
  if (size < kFixedRtpHeaderSize) return false;
  return GetUint32(data, 4, value);
}

bool GetRtpSsrc(const void* data, unsigned int size, uint32_t* value) {
  if (size < kFixedRtpHeaderSize) return false;
  return GetUint32(data, 8, value);
}

bool GetRtpHeader(const void* data, unsigned int size, RtpHeader* header) {
  if (!header) return false;
  uint8_t payload_type = 0;
  uint16_t seq_num = 0;
  uint32_t timestamp = 0;
  uint32_t ssrc = 0;
  if (!GetRtpPayloadType(data, size, &payload_type) ||
      !GetRtpSeqNum(data, size, &seq_num) ||
      !GetRtpTimestamp(data, size, &timestamp) ||
      !GetRtpSsrc(data, size, &ssrc)) {
    return false;
  }
  header->payload_type = static_cast<int8_t>(payload_type);
  header->seq_num = seq_num;
  header->timestamp = timestamp;
  header->ssrc = ssrc;
  return true;
}

bool SetRtpHeader(void* data, unsigned int /*size*/, const RtpHeader& header) {
  if (!data || header.payload_type < 0) return false;
  return SetUint8(data, 0, 0x80) &&
         SetUint8(data, 1, static_cast<uint8_t>(header.payload_type & 0x7F)) &&
         SetUint16(data, 2, header.seq_num) &&
         SetUint32(data, 4, header.timestamp) &&
         SetUint32(data, 8, header.ssrc);
}

bool SetRtpSsrc(void* data, unsigned int /*size*/, uint32_t value) {
  return SetUint32(data, 8, value);
}

bool GetRtpHeaderLen(const void* data, unsigned int size, unsigned int* value) {
  if (!data || !value || size < kFixedRtpHeaderSize) return false;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  unsigned int header_size = kFixedRtpHeaderSize + 4u * (bytes[0] & 0x0F);
  if (size < header_size) return false;
  if (bytes[0] & 0x10) {
    if (size < header_size + 4) return false;
    uint16_t words = 0;
    GetUint16(bytes, header_size + 2, &words);
    header_size += 4 + 4u * words;
    if (size < header_size) return false;
  }
  *value = header_size;
  return true;
}

bool ValidateRtpHeader(const uint8_t* rtp, unsigned int length,
                       unsigned int* header_length) {
  if (header_length) *header_length = 0;
  unsigned int len = 0;
  if (!GetRtpHeaderLen(rtp, length, &len)) return false;
  if (header_length) *header_length = len;
  return true;
}

bool GetRtcpType(const void* data, unsigned int size, uint8_t* value) {
  if (size < kMinRtcpPacketLen) return false;
  return GetUint8(data, 1, value);
}

bool GetRtcpSsrc(const void* data, unsigned int size, uint32_t* value) {
  if (size < 8) return false;
  uint8_t packet_type = 0;
  if (!GetRtcpType(data, size, &packet_type) || packet_type == kRtcpTypeSdes) {
    return false;
  }
  return GetUint32(data, 4, value);
}

bool IsValidRtpPayloadType(int payload_type) {
  return payload_type >= 0 && payload_type <= 127;
}

bool IsValidPacket(bool is_rtcp, const uint8_t* data, unsigned int size) {
  const unsigned int min_len = is_rtcp ? kMinRtcpPacketLen : kFixedRtpHeaderSize;
  return data && size <= kMaxRtpPacketLen && size >= min_len;
}

bool IsRtcpPacket(const uint8_t* data, unsigned int size) {
  return data && size >= kMinRtcpPacketLen && (data[1] & 0x60) == 0x40;
}

bool IsRtpPacket(const void* data, unsigned int size) {
  return data && size >= kFixedRtpHeaderSize &&
         (static_cast<const uint8_t*>(data)[0] & 0xC0) == 0x80;
}

bool UpdateAbsSendTimeExtensionValue(uint8_t* data, unsigned int length,
                                     uint64_t time_us) {
  if (!data || length != 3) {
    VX_LOGF(LS_ERROR, "the length = %u is not valid", length);
    return false;
  }
  // Whole seconds and the remainder apart: time_us << 18 would overflow for
  // clock values past about two years.
  const uint64_t seconds = time_us / 1000000;
  const uint64_t fraction = ((time_us % 1000000) << 18) / 1000000;
  return SetUint24(data, 0, static_cast<uint32_t>((seconds << 18) + fraction));
}

bool UpdateRtpAbsSendTimeExtension(uint8_t* rtp, unsigned int length,
                                   int extension_id, uint64_t time_us) {
  if (!rtp || length < kFixedRtpHeaderSize) return false;
  if (!(rtp[0] & 0x10)) return true;
  const unsigned int block = kFixedRtpHeaderSize + 4u * (rtp[0] & 0x0F);
  if (length < block + 4) return false;
  uint16_t profile = 0;
  uint16_t words = 0;
  GetUint16(rtp, block, &profile);
  GetUint16(rtp, block + 2, &words);
  if (profile != kOneByteExtensionProfile || words == 0) return false;
  const unsigned int begin = block + 4;
  const unsigned int end = begin + 4u * words;
  if (end > length) return false;

  unsigned int pos = begin;
  while (pos < end) {
    const uint8_t b = rtp[pos];
    if (b == 0) {
      ++pos;
      continue;
    }
    const int id = b >> 4;
    const unsigned int len = (b & 0x0F) + 1u;
    if (pos + 1 + len > end) return false;
    if (id == extension_id) {
      return UpdateAbsSendTimeExtensionValue(rtp + pos + 1, len, time_us);
    }
    pos += 1 + len;
  }
  return false;
}

bool IsNewer(uint16_t a, uint16_t b) {
  const uint16_t diff = static_cast<uint16_t>(a - b);
  if (diff == 0x8000) return a > b;
  return diff != 0 && diff < 0x8000;
}

bool IsNewer(uint32_t a, uint32_t b) {
  const uint32_t diff = a - b;
  if (diff == 0x80000000u) return a > b;
  return diff != 0 && diff < 0x80000000u;
}

bool IsOrderPacket(uint16_t a, uint16_t b) { return IsNewer(a, b); }

bool IsOrderPacket(uint32_t a, uint32_t b) {
  return static_cast<uint32_t>(b - a) >= kOrderWindowTicks;
}

}  // namespace vxrtc
