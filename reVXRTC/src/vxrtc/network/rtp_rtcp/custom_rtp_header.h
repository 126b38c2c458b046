#ifndef VXRTC_NETWORK_RTP_RTCP_CUSTOM_RTP_HEADER_H_
#define VXRTC_NETWORK_RTP_RTCP_CUSTOM_RTP_HEADER_H_

#include <cstddef>
#include <cstdint>

namespace vx_utility {
class RawBuffer;
}

namespace vxrtc {

// The per-packet value that travels beside every RTP packet inside the
// engine; part of it rides on the wire in the custom header word.
struct CustomRtpAttribute {
  enum Bit : uint32_t {
    kEncrypted = 1u << 0,
    kKeyFrame = 1u << 1,
    kSpeech = 1u << 2,
    kFirstPacket = 1u << 3,
    kUserChanged = 1u << 4,
    kDiscontinuity = 1u << 5,
    kIFrameOnly = 1u << 6,
    kAudio = 1u << 7,
    kSpareFlag = 1u << 8,
  };
  static constexpr uint32_t kStreamKindShift = 9;
  static constexpr uint32_t kStreamKindMask = 0xFFu << kStreamKindShift;

  bool Has(Bit bit) const { return (attribute_bits & bit) != 0; }
  void Set(Bit bit, bool on) {
    attribute_bits = on ? (attribute_bits | bit) : (attribute_bits & ~static_cast<uint32_t>(bit));
  }
  uint32_t stream_kind() const {
    return (attribute_bits & kStreamKindMask) >> kStreamKindShift;
  }
  void set_stream_kind(uint32_t kind) {
    attribute_bits = (attribute_bits & ~kStreamKindMask) |
                     ((kind << kStreamKindShift) & kStreamKindMask);
  }

  uint32_t attribute_bits = 0;
  uint32_t user_id = 0;
};

// These rewrite the two profile bytes of the one-byte extension block in
// place; the packet must carry that block (its X bit is not checked).
bool CustomizeRTPPacket(uint8_t* data, size_t size,
                        const CustomRtpAttribute& attribute);
bool UncustomizeRTPPacket(uint8_t* data, size_t size,
                          CustomRtpAttribute* attribute);
// AES-128-ECB over the first 16 payload bytes with a 16-byte key.
bool EncyrptCustomRtpPacket(uint8_t* data, size_t size,
                            const vx_utility::RawBuffer& key);
bool DecyrptCustomRtpPacket(uint8_t* data, size_t size,
                            const vx_utility::RawBuffer& key);

}  // namespace vxrtc

#endif  // VXRTC_NETWORK_RTP_RTCP_CUSTOM_RTP_HEADER_H_
