#ifndef VXRTC_MEDIA_VIDEO_H264_RTP_FORMAT_H264_H_
#define VXRTC_MEDIA_VIDEO_H264_RTP_FORMAT_H264_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "vxrtc/api/video_codec.h"
#include "vxrtc/network/rtp_rtcp/rtp_video_header.h"
#include "vx_utility/raw_buffer.h"

namespace vxrtc {

class RTPPacket;

// Cuts one encoded H.264 picture into RTP payloads: single NAL units, STAP-A
// aggregates and FU-A fragments (non-interleaved mode). The picture must stay
// valid until the last packet was taken: the pieces point into it.
class RtpPacketizerH264 {
 public:
  RtpPacketizerH264(size_t max_payload_len, H264PacketizationMode packetization_mode);
  virtual ~RtpPacketizerH264();

  RtpPacketizerH264(const RtpPacketizerH264&) = delete;
  RtpPacketizerH264& operator=(const RtpPacketizerH264&) = delete;

  bool SetPayloadData(const uint8_t* payload_data, size_t payload_size,
                      const RTPFragmentationHeader* fragmentation);
  // Fills the next payload; `last` and the marker bit tell the final one.
  bool NextPacket(RTPPacket* rtp_packet, bool* last_packet);

  size_t packetSize() const { return packets_.size(); }
  int GetProtectionType() const { return 1; }
  int GetStorageType(uint32_t /*retransmission_settings*/) const { return 1; }
  std::string ToString() const { return "RtpPacketizerH264"; }

 private:
  struct Fragment {
    Fragment(const uint8_t* data, size_t length) : data(data), length(length) {}
    const uint8_t* data = nullptr;
    size_t length = 0;
    std::unique_ptr<vx_utility::RawBuffer> owned_buffer;
  };

  struct FragmentView {
    const uint8_t* data;
    size_t length;
  };

  struct PacketUnit {
    FragmentView fragment;
    bool is_first;
    bool is_last;
    bool is_aggregated;
    uint8_t nal_header;
  };

  bool GeneratePackets();
  bool PacketizeFuA(size_t fragment_index);
  bool PacketizeStapA(size_t fragment_index, size_t* next_index);
  bool PacketizeSingleNalu(size_t fragment_index);
  bool NextAggregatePacket(RTPPacket* rtp_packet);
  bool NextFragmentPacket(RTPPacket* rtp_packet);

  const size_t max_payload_length_;
  const H264PacketizationMode packetization_mode_;
  std::deque<Fragment> input_fragments_;
  std::deque<PacketUnit> packets_;
};

// Reads one received payload back into Annex-B NAL units.
class RtpDepacketizerH264 {
 public:
  RtpDepacketizerH264() = default;
  virtual ~RtpDepacketizerH264() = default;

  RtpDepacketizerH264(const RtpDepacketizerH264&) = delete;
  RtpDepacketizerH264& operator=(const RtpDepacketizerH264&) = delete;

  // On success parsed_payload->payload points into this object's output
  // until the next Parse or its destruction.
  bool Parse(ParsedPayload* parsed_payload, const uint8_t* payload_data,
             size_t payload_data_length);

 private:
  bool ParseFuaNalu(ParsedPayload* parsed_payload, const uint8_t* payload_data);
  bool ProcessStapAOrSingleNalu(ParsedPayload* parsed_payload,
                                const uint8_t* payload_data);
  bool AppendNalu(const uint8_t* data, size_t size);

  size_t payload_length_ = 0;
  std::unique_ptr<vx_utility::RawBuffer> output_buffer_;
  std::unique_ptr<vx_utility::RawBuffer> rewritten_sps_buffer_;
};

}  // namespace vxrtc

#endif  // VXRTC_MEDIA_VIDEO_H264_RTP_FORMAT_H264_H_
