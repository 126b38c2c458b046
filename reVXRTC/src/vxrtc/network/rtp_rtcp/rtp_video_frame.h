#ifndef VXRTC_NETWORK_RTP_RTCP_RTP_VIDEO_FRAME_H_
#define VXRTC_NETWORK_RTP_RTCP_RTP_VIDEO_FRAME_H_

#include "vxrtc/api/video_codec.h"
#include "vx_utility/raw_buffer.h"

namespace vxrtc {

// A reassembled video frame on its way from the receiver to the remote
// video track. Owned by one thread at a time; owns its record and bytes.
class RtpVideoFrame {
 public:
  RtpVideoFrame() = default;

  RtpVideoFrame(const RtpVideoFrame&) = delete;
  RtpVideoFrame& operator=(const RtpVideoFrame&) = delete;

  bool SetEncodedImage(EncodedImage* image);
  // The record pointing at this frame's bytes, with 8 bytes of headroom
  // behind them for decoders that read past the end.
  EncodedImage* GetEncodedImage();
  vx_utility::RawBuffer* GetBuffer() { return &buffer_; }

  bool SetUserChanged(bool changed) {
    user_changed_ = changed;
    return true;
  }
  bool IsUserChanged() const { return user_changed_; }
  bool SetIFrameOnly(bool only) {
    i_frame_only_ = only;
    return true;
  }
  bool IsIFrameOnly() const { return i_frame_only_; }

 private:
  EncodedImage image_;
  vx_utility::RawBuffer buffer_;
  bool user_changed_ = false;
  bool i_frame_only_ = false;
};

}  // namespace vxrtc

#endif  // VXRTC_NETWORK_RTP_RTCP_RTP_VIDEO_FRAME_H_
