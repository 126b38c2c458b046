// Decoded pictures handed across the engine's device interfaces by the test
// devices: an I420 buffer with its own reference count and a frame around it.
#ifndef TESTING_MEDIA_DEVICES_I420_FRAME_H_
#define TESTING_MEDIA_DEVICES_I420_FRAME_H_

#include <atomic>
#include <cstdint>
#include <vector>

#include "vxrtc/api/video_frame.h"

namespace vx_testing {

class I420Buffer : public vxrtc::VideoFrameBuffer {
 public:
  // Copies the three planes, dropping the strides' padding.
  static I420Buffer* Copy(int width, int height, const uint8_t* y, int stride_y, const uint8_t* u, int stride_u,
                          const uint8_t* v, int stride_v);

  int AddRef() const override;
  int Release() const override;
  int width() const override { return width_; }
  int height() const override { return height_; }
  const uint8_t* DataY() const override { return data_.data(); }
  const uint8_t* DataU() const override { return data_.data() + width_ * height_; }
  const uint8_t* DataV() const override { return DataU() + ChromaWidth() * ChromaHeight(); }
  int StrideY() const override { return width_; }
  int StrideU() const override { return ChromaWidth(); }
  int StrideV() const override { return ChromaWidth(); }
  vxrtc::PlatformPixelBuffer* native_handle() const override { return nullptr; }
  vxrtc::VideoFrameBuffer* GetBufferFromNative(vxrtc::RawVideoType) const override { return nullptr; }

  int ChromaWidth() const { return (width_ + 1) / 2; }
  int ChromaHeight() const { return (height_ + 1) / 2; }
  // Y, U and V planes back to back, as ffmpeg's rawvideo yuv420p.
  const std::vector<uint8_t>& Packed() const { return data_; }

 private:
  I420Buffer(int width, int height);
  ~I420Buffer() override = default;

  int width_;
  int height_;
  std::vector<uint8_t> data_;
  mutable std::atomic<int> refs_{1};
};

// Holds one reference to its buffer for its own life.
class I420VideoFrame : public vxrtc::VideoFrame {
 public:
  I420VideoFrame(I420Buffer* buffer, uint32_t rtp_timestamp, uint32_t user_id, vxrtc::FrameDeviceType device_type);
  ~I420VideoFrame() override;
  I420VideoFrame(const I420VideoFrame&) = delete;
  I420VideoFrame& operator=(const I420VideoFrame&) = delete;

  int width() const override { return buffer_->width(); }
  int height() const override { return buffer_->height(); }
  int64_t timestamp_us() const override { return 0; }
  uint32_t timestamp() const override { return rtp_timestamp_; }
  uint32_t transport_frame_id() const override { return 0; }
  int64_t ntp_time_ms() const override { return 0; }
  vxrtc::VideoRotation rotation() const override { return vxrtc::kVideoRotation_0; }
  int64_t render_time_ms() const override { return 0; }
  const uint8_t* DataY() const override { return buffer_->DataY(); }
  const uint8_t* DataU() const override { return buffer_->DataU(); }
  const uint8_t* DataV() const override { return buffer_->DataV(); }
  int StrideY() const override { return buffer_->StrideY(); }
  int StrideU() const override { return buffer_->StrideU(); }
  int StrideV() const override { return buffer_->StrideV(); }
  vxrtc::PlatformPixelBuffer* native_handle() const override { return nullptr; }
  vxrtc::FrameDeviceType frameDeviceType() const override { return device_type_; }
  uint32_t userId() const override { return user_id_; }
  vxrtc::VideoFrameBuffer* GetVideoFrameBuffer() const override;

  const I420Buffer* buffer() const { return buffer_; }

 private:
  I420Buffer* buffer_;
  uint32_t rtp_timestamp_;
  uint32_t user_id_;
  vxrtc::FrameDeviceType device_type_;
};

}  // namespace vx_testing

#endif  // TESTING_MEDIA_DEVICES_I420_FRAME_H_
