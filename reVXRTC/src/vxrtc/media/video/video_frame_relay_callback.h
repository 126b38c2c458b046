#ifndef VXRTC_MEDIA_VIDEO_VIDEO_FRAME_RELAY_CALLBACK_H_
#define VXRTC_MEDIA_VIDEO_VIDEO_FRAME_RELAY_CALLBACK_H_

#include <cstdint>

#include "vxrtc/api/video_codec.h"

namespace vxrtc {

// Receives every encoded frame a video track handles (the active-speaker
// recorder); the image is valid only during the call.
class VideoFrameRelayCallback {
 public:
  virtual ~VideoFrameRelayCallback() {}
  virtual bool OnEncodedFrame(const EncodedImage* image, uint32_t ssrc) = 0;
};

}  // namespace vxrtc

#endif  // VXRTC_MEDIA_VIDEO_VIDEO_FRAME_RELAY_CALLBACK_H_
