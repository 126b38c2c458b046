#ifndef VXRTC_NETWORK_RTP_RTCP_RTP_TYPE_HEADER_H_
#define VXRTC_NETWORK_RTP_RTCP_RTP_TYPE_HEADER_H_

#include <cstdint>

#include "vxrtc/network/rtp_rtcp/rtp_video_header.h"

namespace vxrtc {

// What the audio track tells the sending queue about one frame.
struct RTPAudioHeader {
  uint8_t audioLevel = 127;  // as the audio-level extension carries it
  bool voiceActivity = false;
};

// The per-frame header a local track hands down with each frame: an audio
// queue reads Audio, a video queue reads Video.
struct RTPTypeHeader {
  RTPAudioHeader Audio;
  RTPVideoHeader Video;
};

}  // namespace vxrtc

#endif  // VXRTC_NETWORK_RTP_RTCP_RTP_TYPE_HEADER_H_
