#include <cstddef>
#include <cstdint>

#include "vxrtc/media/video/h264/h264_common.h"
#include "vxrtc/media/video/h264/pps_parser.h"
#include "vxrtc/media/video/h264/rtp_format_h264.h"
#include "vxrtc/media/video/h264/sps_parser.h"
#include "vx_utility/logging.h"

// A received payload goes through the depacketizer, which runs the SPS, PPS
// and slice readers; the Annex-B scanners see the same bytes as a frame.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    vx_utility::LogMessage::LogToDebug(vx_utility::LS_NONE);
    return true;
  }();
  (void)quiet;

  vxrtc::RtpDepacketizerH264 depacketizer;
  vxrtc::ParsedPayload parsed;
  if (depacketizer.Parse(&parsed, data, size)) {
    // Touch every output byte so a bad length shows up under ASan.
    volatile uint8_t sink = 0;
    for (size_t i = 0; i < parsed.payload_length; ++i) sink ^= parsed.payload[i];
    (void)sink;
  }
  vxrtc::H264::FindNaluIndices(data, static_cast<uint32_t>(size));
  vxrtc::H264::IsKeyFrame(data, size);
  vxrtc::H264::IsValidFrame(data, size);
  vxrtc::PpsParser::ParsePps(data, size);
  vxrtc::SpsParser::SpsState sps;
  vxrtc::SpsParser::ParseSps(data, size, &sps);
  return 0;
}
