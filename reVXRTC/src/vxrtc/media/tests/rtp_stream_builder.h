// RTP streams for the receive-side tests: H.264 access units cut by the
// engine's packetizer and Opus payloads in audio packets, numbered one
// after the other.
#ifndef VXRTC_MEDIA_TESTS_RTP_STREAM_BUILDER_H_
#define VXRTC_MEDIA_TESTS_RTP_STREAM_BUILDER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vxrtc/media/video/h264/h264_common.h"
#include "vxrtc/network/rtp_rtcp/custom_rtp_header.h"

namespace vxrtc {
namespace test {

// Groups the NAL units of an Annex-B clip into access units: a slice starting
// at macroblock 0 after another slice, or a non-VCL unit after a slice,
// opens a new one.
std::vector<std::vector<H264::NaluIndex>> AccessUnits(const uint8_t* clip, size_t size);

struct RtpTestPacket {
  std::vector<uint8_t> bytes;
  CustomRtpAttribute attribute;
};

class RtpStreamBuilder {
 public:
  RtpStreamBuilder(uint32_t ssrc, uint8_t payload_type, uint16_t first_sequence_number)
      : ssrc_(ssrc), payload_type_(payload_type), sequence_number_(first_sequence_number) {}

  // One access unit given by its NAL units inside `clip`.
  std::vector<RtpTestPacket> Video(const uint8_t* clip, const std::vector<H264::NaluIndex>& unit,
                                   uint32_t timestamp, size_t max_payload = 1000);
  // One Annex-B access unit.
  std::vector<RtpTestPacket> Video(const std::vector<uint8_t>& access_unit, uint32_t timestamp,
                                   size_t max_payload = 1000);
  // audio_level < 0: no audio-level extension (and so no room for the
  // custom header word).
  RtpTestPacket Audio(const std::vector<uint8_t>& payload, uint32_t timestamp, bool speech, int audio_level = 10,
                      bool voice_activity = true);

  uint16_t next_sequence_number() const { return sequence_number_; }
  void set_next_sequence_number(uint16_t sequence_number) { sequence_number_ = sequence_number; }

 private:
  uint32_t ssrc_;
  uint8_t payload_type_;
  uint16_t sequence_number_;
};

// The packet as the relay carries it: the custom header word in place of
// the extension profile.
std::vector<uint8_t> WireBytes(const RtpTestPacket& packet);

}  // namespace test
}  // namespace vxrtc

#endif  // VXRTC_MEDIA_TESTS_RTP_STREAM_BUILDER_H_
