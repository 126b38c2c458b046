#ifndef VXRTC_NETWORK_RTP_RTCP_RTP_VIDEO_FRAME_H_
#define VXRTC_NETWORK_RTP_RTCP_RTP_VIDEO_FRAME_H_

#include "vxrtc/api/video_codec.h"
#include "vx_utility/raw_buffer.h"

namespace vxrtc {

// A reassembled H.264 access unit on its way from the receiver to the
// remote video track; it owns its image record and the bytes behind it.
class RtpVideoFrame {
 public:
  RtpVideoFrame() = default;
  RtpVideoFrame(const RtpVideoFrame&) = delete;
  RtpVideoFrame& operator=(const RtpVideoFrame&) = delete;

  // Copies the whole record; its buffer pointer is replaced by
  // GetEncodedImage.
  bool SetEncodedImage(const EncodedImage* image);
  // Points the image at this frame's buffer (with 8 bytes of spare room
  // after the data) and returns it.
  EncodedImage* GetEncodedImage();
  vx_utility::RawBuffer* GetBuffer() { return &buffer_; }

  bool SetUserChanged(bool changed) {
    user_changed_ = changed;
    return true;
  }
  bool IsUserChanged() const { return user_changed_; }
  bool SetIFrameOnly(bool iframe_only) {
    iframe_only_ = iframe_only;
    return true;
  }
  bool IsIFrameOnly() const { return iframe_only_; }

 private:
  EncodedImage image_;
  vx_utility::RawBuffer buffer_;
  bool user_changed_ = false;
  bool iframe_only_ = false;
};

}  // namespace vxrtc

#endif  // VXRTC_NETWORK_RTP_RTCP_RTP_VIDEO_FRAME_H_
