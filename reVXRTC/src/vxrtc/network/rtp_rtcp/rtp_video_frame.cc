#include "vxrtc/network/rtp_rtcp/rtp_video_frame.h"

namespace vxrtc {

namespace {
constexpr uint32_t kSpareBytes = 8;
}  // namespace

bool RtpVideoFrame::SetEncodedImage(const EncodedImage* image) {
  if (image == nullptr) return false;
  image_ = *image;
  return true;
}

EncodedImage* RtpVideoFrame::GetEncodedImage() {
  if (buffer_.capacity < buffer_.size + kSpareBytes) {
    buffer_.EnsureCapacityWithHeadroom(buffer_.size + kSpareBytes, false);
  }
  image_._buffer = buffer_.data;
  image_._length = buffer_.size;
  image_._size = static_cast<size_t>(buffer_.size) + kSpareBytes;
  return &image_;
}

}  // namespace vxrtc
