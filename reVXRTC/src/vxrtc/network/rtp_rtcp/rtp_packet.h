#ifndef VXRTC_NETWORK_RTP_RTCP_RTP_PACKET_H_
#define VXRTC_NETWORK_RTP_RTCP_RTP_PACKET_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vxrtc/api/video_types.h"
#include "vxrtc/network/rtp_rtcp/custom_rtp_header.h"
#include "vxrtc/network/rtp_rtcp/rtp_header_extension.h"
#include "vxrtc/network/rtp_rtcp/rtp_header_extensions.h"
#include "vxrtc/network/rtp_rtcp/rtputils.h"
#include "vx_utility/raw_buffer.h"

namespace vxrtc {

struct RTPHeader {
  bool marker = false;
  uint8_t payload_type = 0;
  uint16_t sequence_number = 0;
  uint32_t timestamp = 0;
  uint32_t ssrc = 0;
  uint8_t csrc_count = 0;
  uint32_t csrcs[15] = {};
  uint32_t padding_length = 0;
  uint32_t header_length = 0;
  int32_t clock_rate = 0;
  bool has_transmission_offset = false;
  int32_t transmission_offset = 0;
  bool has_absolute_send_time = false;
  uint32_t absolute_send_time = 0;
  bool has_transport_sequence_number = false;
  uint16_t transport_sequence_number = 0;
  bool has_audio_level = false;
  bool voice_activity = false;
  uint8_t audio_level = 0;
  bool has_video_rotation = false;
  VideoRotation video_rotation = kVideoRotation_0;
  bool has_video_content_type = false;
  VideoContentType video_content_type = VideoContentType::UNSPECIFIED;
  PlayoutDelay playout_delay;
  StreamId stream_id;
  StreamId repaired_stream_id;
};

// One RTP packet: the wire bytes in a buffer plus a parsed copy of the fixed
// header and the positions of the one-byte header extensions.
class RTPPacket {
 public:
  struct ExtensionSlot {
    RTPExtensionType type = kRtpExtensionNone;
    uint16_t offset = 0;  // 0: the id is absent from this packet
    uint8_t length = 0;
  };

  static constexpr size_t kMaxExtensionHeaders = 14;
  static constexpr size_t kDefaultPacketSize = 1500;

  RTPPacket();
  explicit RTPPacket(const RtpHeaderExtensionMap* extensions);
  RTPPacket(const RtpHeaderExtensionMap* extensions, size_t capacity);
  virtual ~RTPPacket();

  RTPPacket(const RTPPacket&) = delete;
  RTPPacket& operator=(const RTPPacket&) = delete;

  void InitializeMember(const RtpHeaderExtensionMap* extensions,
                        size_t capacity);
  void IdentifyExtensions(const RtpHeaderExtensionMap& extensions);
  void Clear();

  // Checks every length against `size`; a malformed packet leaves this one
  // cleared and returns false.
  bool Parse(const uint8_t* buffer, size_t size);

  bool Marker() const;
  uint8_t PayloadType() const;
  uint16_t SequenceNumber() const;
  uint32_t Timestamp() const;
  uint32_t Ssrc() const;
  size_t size() const;
  size_t headers_size() const { return payload_offset_; }
  size_t payload_size() const { return payload_size_; }
  size_t padding_size() const { return padding_size_; }
  const uint8_t* data() const { return buffer_.data; }
  const uint8_t* payload() const { return buffer_.data + payload_offset_; }
  uint8_t* payload() { return buffer_.data + payload_offset_; }
  const vx_utility::RawBuffer& Buffer() const { return buffer_; }
  size_t capacity() const { return buffer_.capacity; }
  size_t FreeCapacity() const { return capacity() - size(); }
  size_t MaxPayloadSize() const { return capacity() - payload_offset_; }
  FrameType GetFrameType() const { return frame_type_; }

  // True when the buffer holds the CSRC list its header announces.
  bool Csrcs(std::vector<uint32_t> csrcs) const;
  bool GetHeader(RTPHeader* header) const;
  const uint8_t* FindExtension(RTPExtensionType type, uint8_t* length) const;

  void SetMarker(bool marker_bit);
  bool SetPayloadType(uint8_t payload_type);
  void SetSequenceNumber(uint16_t seq_no);
  void SetTimestamp(uint32_t timestamp);
  void SetSsrc(uint32_t ssrc);
  bool SetCsrcs(const std::vector<uint32_t>& csrcs);
  void SetFrameType(FrameType frame_type) { frame_type_ = frame_type; }
  bool CopyHeaderFrom(const RTPPacket& packet);

  uint8_t* AllocateExtension(RTPExtensionType type, uint8_t length,
                             uint8_t* out_length);
  uint8_t* AllocateRawExtension(int id, uint8_t length, uint8_t* out_length);
  bool SetRawExtension(int id, const uint8_t* data, uint8_t length);
  bool HasRawExtension(int id) const;
  const uint8_t* GetRawExtension(int id, uint8_t* length) const;

  // Typed helpers over the value codecs of the extension classes.
  template <typename Extension, typename... Values>
  bool SetExtension(Values... values) {
    uint8_t length = 0;
    uint8_t* value =
        AllocateExtension(Extension::kId, Extension::kValueSizeBytes, &length);
    return value && Extension::Write(value, values...);
  }
  template <typename Extension, typename... Values>
  bool GetExtension(Values... values) const {
    uint8_t length = 0;
    const uint8_t* value = FindExtension(Extension::kId, &length);
    return value && Extension::Parse(value, length, values...);
  }

  uint8_t* SetPayloadSize(size_t size_bytes);
  uint8_t* AllocatePayload(size_t size_bytes);
  bool SetPadding(uint8_t size_bytes);

  const CustomRtpAttribute& custom_attribute() const { return custom_attribute_; }
  void SetCustomAttribute(const CustomRtpAttribute& attribute) {
    custom_attribute_ = attribute;
  }

 private:
  bool ParseBuffer(const uint8_t* buffer, size_t size);
  void ResetFields();
  // Forgets where the extension values are; the id-to-type table stays.
  void ClearExtensionPositions();

  bool marker_ = false;
  uint8_t payload_type_ = 0;
  uint8_t padding_size_ = 0;
  uint16_t sequence_number_ = 0;
  uint32_t timestamp_ = 0;
  uint32_t ssrc_ = 0;
  uint32_t payload_offset_ = kFixedRtpHeaderSize;
  uint32_t payload_size_ = 0;
  ExtensionSlot extension_entries_[kMaxExtensionHeaders];
  uint16_t extensions_size_ = 0;
  vx_utility::RawBuffer buffer_;
  FrameType frame_type_ = kEmptyFrame;
  CustomRtpAttribute custom_attribute_;
};

}  // namespace vxrtc

#endif  // VXRTC_NETWORK_RTP_RTCP_RTP_PACKET_H_
