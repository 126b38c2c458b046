#include "testing/media_devices/i420_frame.h"

#include <cstring>

namespace vx_testing {

I420Buffer::I420Buffer(int width, int height)
    : width_(width), height_(height), data_(static_cast<size_t>(width) * height + 2 * static_cast<size_t>((width + 1) / 2) * ((height + 1) / 2)) {}

I420Buffer* I420Buffer::Copy(int width, int height, const uint8_t* y, int stride_y, const uint8_t* u, int stride_u,
                             const uint8_t* v, int stride_v) {
  I420Buffer* buffer = new I420Buffer(width, height);
  uint8_t* out = buffer->data_.data();
  for (int row = 0; row < height; ++row, out += width) std::memcpy(out, y + row * stride_y, width);
  const int cw = buffer->ChromaWidth();
  const int ch = buffer->ChromaHeight();
  for (int row = 0; row < ch; ++row, out += cw) std::memcpy(out, u + row * stride_u, cw);
  for (int row = 0; row < ch; ++row, out += cw) std::memcpy(out, v + row * stride_v, cw);
  return buffer;
}

int I420Buffer::AddRef() const { return ++refs_; }

int I420Buffer::Release() const {
  const int left = --refs_;
  if (left == 0) delete this;
  return left;
}

I420VideoFrame::I420VideoFrame(I420Buffer* buffer, uint32_t rtp_timestamp, uint32_t user_id,
                               vxrtc::FrameDeviceType device_type)
    : buffer_(buffer), rtp_timestamp_(rtp_timestamp), user_id_(user_id), device_type_(device_type) {}

I420VideoFrame::~I420VideoFrame() { buffer_->Release(); }

vxrtc::VideoFrameBuffer* I420VideoFrame::GetVideoFrameBuffer() const {
  buffer_->AddRef();
  return buffer_;
}

}  // namespace vx_testing
