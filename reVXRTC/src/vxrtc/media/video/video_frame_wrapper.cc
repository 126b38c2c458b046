#include "vxrtc/media/video/video_frame_wrapper.h"

namespace vxrtc {

VideoFrameWrapper::VideoFrameWrapper(const VideoFrame& frame)
    : rotation_(frame.rotation()),
      ntp_time_ms_(frame.ntp_time_ms()),
      transport_frame_id_(frame.transport_frame_id()),
      width_(frame.width()),
      height_(frame.height()),
      native_handle_(frame.native_handle()),
      buffer_(frame.GetVideoFrameBuffer()),  // the reference this wrapper holds
      device_type_(frame.frameDeviceType()),
      user_id_(frame.userId()) {}

VideoFrameWrapper::~VideoFrameWrapper() {
  if (buffer_ != nullptr) buffer_->Release();
}

VideoFrameBuffer* VideoFrameWrapper::GetVideoFrameBuffer() const {
  if (buffer_ != nullptr) buffer_->AddRef();
  return buffer_;
}

}  // namespace vxrtc
