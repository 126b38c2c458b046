#ifndef VXRTC_NETWORK_RTP_RTCP_RTPUTILS_H_
#define VXRTC_NETWORK_RTP_RTCP_RTPUTILS_H_

#include <cstdint>

namespace vxrtc {

// The fixed RTP header, before CSRCs and extensions.
constexpr unsigned int kFixedRtpHeaderSize = 12;
// "defined by profile" value of the one-byte header extension form (RFC 8285).
constexpr uint16_t kOneByteExtensionProfile = 0xBEDE;

// Fixed RTP header fields in host order.
struct RtpHeader {
  int8_t payload_type = 0;
  uint16_t seq_num = 0;
  uint32_t timestamp = 0;
  uint32_t ssrc = 0;
};

// Raw big-endian accessors. They check only for null pointers: the caller
// guarantees offset + width bytes are there.
bool GetUint8(const void* p, unsigned int offset, uint8_t* out);
bool GetUint16(const void* p, unsigned int offset, uint16_t* out);
bool GetUint24(const void* p, unsigned int offset, uint32_t* out);
bool GetUint32(const void* p, unsigned int offset, uint32_t* out);
bool SetUint8(void* p, unsigned int offset, uint8_t value);
bool SetUint16(void* p, unsigned int offset, uint16_t value);
// Writes the low 24 bits of value.
bool SetUint24(void* p, unsigned int offset, uint32_t value);
bool SetUint32(void* p, unsigned int offset, uint32_t value);

bool GetRtpFlags(const void* data, unsigned int size, uint8_t* value);
bool GetRtpPayloadType(const void* data, unsigned int size, uint8_t* value);
bool GetRtpSeqNum(const void* data, unsigned int size, uint16_t* value);
bool GetRtpTimestamp(const void* data, unsigned int size, uint32_t* value);
bool GetRtpSsrc(const void* data, unsigned int size, uint32_t* value);
bool GetRtpHeader(const void* data, unsigned int size, RtpHeader* header);
// The size is not checked: the caller owns a buffer of at least
// kFixedRtpHeaderSize bytes.
bool SetRtpHeader(void* data, unsigned int size, const RtpHeader& header);
bool SetRtpSsrc(void* data, unsigned int size, uint32_t value);

// Complete header length: fixed part, CSRCs and extension block.
bool GetRtpHeaderLen(const void* data, unsigned int size, unsigned int* value);
bool ValidateRtpHeader(const uint8_t* rtp, unsigned int length,
                       unsigned int* header_length);

bool GetRtcpType(const void* data, unsigned int size, uint8_t* value);
bool GetRtcpSsrc(const void* data, unsigned int size, uint32_t* value);

bool IsValidRtpPayloadType(int payload_type);
bool IsValidPacket(bool is_rtcp, const uint8_t* data, unsigned int size);
bool IsRtcpPacket(const uint8_t* data, unsigned int size);
bool IsRtpPacket(const void* data, unsigned int size);

// Writes time_us as 6.18 fixed-point seconds (low 24 bits) into a 3-byte value.
bool UpdateAbsSendTimeExtensionValue(uint8_t* data, unsigned int length,
                                     uint64_t time_us);
// Rewrites the absolute-send-time element with the given id in place.
bool UpdateRtpAbsSendTimeExtension(uint8_t* rtp, unsigned int length,
                                   int extension_id, uint64_t time_us);

// Wrap-around ordering (RFC 3550 arithmetic): true when a is newer than b.
bool IsNewer(uint16_t a, uint16_t b);
bool IsNewer(uint32_t a, uint32_t b);
bool IsOrderPacket(uint16_t a, uint16_t b);
// Timestamps: false only when a equals b or lags it by fewer than 5000 ticks.
bool IsOrderPacket(uint32_t a, uint32_t b);

}  // namespace vxrtc

#endif  // VXRTC_NETWORK_RTP_RTCP_RTPUTILS_H_
