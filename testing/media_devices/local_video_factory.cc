#include "testing/media_devices/local_video_factory.h"

namespace vx_testing {

bool LocalVideoFactory::CreateVideoRenderer(vxrtc::VideoRenderer** out, const char*, VideoRendererType) {
  if (out == nullptr) return false;
  *out = &renderer;
  return true;
}

bool LocalVideoFactory::ReleaseVideoRenderer(vxrtc::VideoRenderer* r) { return r == &renderer && ++released > 0; }

bool LocalVideoFactory::CreateVideoCapture(vxrtc::VideoCapture** out, const char*, VideoCapturerType, const char*,
                                           void*, uint32_t width, uint32_t height) {
  if (out == nullptr || capturer_ == nullptr) return false;
  capture_width = static_cast<int>(width);
  capture_height = static_cast<int>(height);
  *out = capturer_;
  return true;
}

bool LocalVideoFactory::ReleaseVideoCapture(vxrtc::VideoCapture* c) { return c == capturer_ && ++released > 0; }

bool LocalVideoFactory::CreateVideoEncoder(vxrtc::VideoEncoder** out, const char*, VideoEncoderType type) {
  if (out == nullptr || encoder_ == nullptr) return false;
  encoder_type = type;
  *out = encoder_;
  return true;
}

bool LocalVideoFactory::ReleaseVideoEncoder(vxrtc::VideoEncoder* e) { return e == encoder_ && ++released > 0; }

}  // namespace vx_testing
