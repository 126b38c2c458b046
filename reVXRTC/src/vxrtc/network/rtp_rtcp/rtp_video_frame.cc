#include "vxrtc/network/rtp_rtcp/rtp_video_frame.h"

namespace vxrtc {

namespace {
constexpr uint32_t kDecoderHeadroom = 8;
}

bool RtpVideoFrame::SetEncodedImage(EncodedImage* image) {
  if (image == nullptr) return false;
  image_ = *image;
  return true;
}

EncodedImage* RtpVideoFrame::GetEncodedImage() {
  buffer_.EnsureCapacityWithHeadroom(buffer_.size + kDecoderHeadroom, false);
  image_._buffer = buffer_.data;
  image_._length = buffer_.size;
  image_._size = buffer_.size + kDecoderHeadroom;
  return &image_;
}

}  // namespace vxrtc
