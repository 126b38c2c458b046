#ifndef VXRTC_NETWORK_RTP_RTCP_RTP_VIDEO_HEADER_H_
#define VXRTC_NETWORK_RTP_RTCP_RTP_VIDEO_HEADER_H_

#include <cstddef>
#include <cstdint>

#include "vxrtc/api/video_types.h"

namespace vxrtc {

enum RtpVideoCodecTypes : int32_t {
  kRtpVideoNone = 0,
  kRtpVideoGeneric = 1,
  kRtpVideoVp8 = 2,
  kRtpVideoVp9 = 3,
  kRtpVideoH264 = 4,
};

enum H264PacketizationMode : int32_t {
  NonInterleaved = 0,  // single NAL units, STAP-A and FU-A
  SingleNalUnit = 1,   // every NAL unit must fit one packet
};

enum H264PacketizationTypes : uint8_t {
  kH264SingleNalu = 0,
  kH264StapA = 1,
  kH264FuA = 2,
};

struct NalUnitInfo {
  uint8_t type = 0;
  int32_t sps_id = -1;
  int32_t pps_id = -1;
  uint32_t offset = 0;  // inside the received payload; 0 for FU-A
  uint32_t size = 0;
};

constexpr size_t kMaxNalusPerPacket = 10;

struct RTPVideoHeaderH264 {
  uint8_t nal_type = 0;
  H264PacketizationTypes packetization = kH264SingleNalu;
  NalUnitInfo nal_units[kMaxNalusPerPacket];
  uint32_t nal_unit_count = 0;
  H264PacketizationMode packetization_mode = NonInterleaved;
};

struct RTPVideoHeader {
  uint16_t width = 0;
  uint16_t height = 0;
  VideoRotation rotation = kVideoRotation_0;
  PlayoutDelay playout_delay;
  bool first_in_frame = false;
  uint8_t simulcast_idx = 0;
  RtpVideoCodecTypes codec_type = kRtpVideoNone;
  RTPVideoHeaderH264 h264;
};

// What a depacketizer makes of one received payload.
struct ParsedPayload {
  const uint8_t* payload = nullptr;
  size_t payload_length = 0;
  FrameType frame_type = kEmptyFrame;
  RTPVideoHeader video_header;
};

}  // namespace vxrtc

#endif  // VXRTC_NETWORK_RTP_RTCP_RTP_VIDEO_HEADER_H_
