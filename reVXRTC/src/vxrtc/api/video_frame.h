#ifndef VXRTC_API_VIDEO_FRAME_H_
#define VXRTC_API_VIDEO_FRAME_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vxrtc/api/video_types.h"

namespace vxrtc {

// The platform pixel buffer of this system: a plain CPU I420 picture that
// owns its three planes. Chroma planes are half size, rounded up.
class PlatformPixelBuffer {
 public:
  PlatformPixelBuffer(int width, int height)
      : width_(width > 0 ? width : 0),
        height_(height > 0 ? height : 0),
        stride_y_(width_),
        stride_uv_((width_ + 1) / 2),
        data_(PlaneSizeY() + 2 * PlaneSizeUV()) {}

  int width() const { return width_; }
  int height() const { return height_; }
  int StrideY() const { return stride_y_; }
  int StrideU() const { return stride_uv_; }
  int StrideV() const { return stride_uv_; }
  const uint8_t* DataY() const { return data_.data(); }
  const uint8_t* DataU() const { return DataY() + PlaneSizeY(); }
  const uint8_t* DataV() const { return DataU() + PlaneSizeUV(); }
  uint8_t* MutableDataY() { return data_.data(); }
  uint8_t* MutableDataU() { return MutableDataY() + PlaneSizeY(); }
  uint8_t* MutableDataV() { return MutableDataU() + PlaneSizeUV(); }
  size_t size() const { return data_.size(); }

 private:
  size_t PlaneSizeY() const { return static_cast<size_t>(stride_y_) * height_; }
  size_t PlaneSizeUV() const {
    return static_cast<size_t>(stride_uv_) * ((height_ + 1) / 2);
  }

  int width_;
  int height_;
  int stride_y_;
  int stride_uv_;
  std::vector<uint8_t> data_;
};

// Reference counting comes first in the table: AddRef and Release take
// slots 0 and 1, the destructors follow.
class RefCountInterface {
 public:
  virtual int AddRef() const = 0;
  virtual int Release() const = 0;

 protected:
  virtual ~RefCountInterface() = default;
};

class VideoFrameBuffer : public RefCountInterface {
 public:
  virtual int width() const = 0;
  virtual int height() const = 0;
  virtual const uint8_t* DataY() const = 0;
  virtual const uint8_t* DataU() const = 0;
  virtual const uint8_t* DataV() const = 0;
  virtual int StrideY() const = 0;
  virtual int StrideU() const = 0;
  virtual int StrideV() const = 0;
  virtual PlatformPixelBuffer* native_handle() const = 0;
  // A new buffer holding one reference for the caller, or null.
  virtual VideoFrameBuffer* GetBufferFromNative(RawVideoType type) const = 0;

 protected:
  ~VideoFrameBuffer() override = default;
};

// A picture handed across the device interfaces; valid during the call it
// is passed to. Keep GetVideoFrameBuffer's reference to hold the pixels.
class VideoFrame {
 public:
  virtual ~VideoFrame() = default;

  virtual int width() const = 0;
  virtual int height() const = 0;
  virtual int64_t timestamp_us() const = 0;
  virtual uint32_t timestamp() const = 0;
  virtual uint32_t transport_frame_id() const = 0;
  virtual int64_t ntp_time_ms() const = 0;
  virtual VideoRotation rotation() const = 0;
  virtual int64_t render_time_ms() const = 0;
  virtual const uint8_t* DataY() const = 0;
  virtual const uint8_t* DataU() const = 0;
  virtual const uint8_t* DataV() const = 0;
  virtual int StrideY() const = 0;
  virtual int StrideU() const = 0;
  virtual int StrideV() const = 0;
  virtual PlatformPixelBuffer* native_handle() const = 0;
  virtual FrameDeviceType frameDeviceType() const = 0;
  virtual uint32_t userId() const = 0;
  // Adds one reference for the caller, who releases it.
  virtual VideoFrameBuffer* GetVideoFrameBuffer() const = 0;
};

class VideoSinkInterface {
 public:
  virtual ~VideoSinkInterface() = default;
  virtual void OnFrame(const VideoFrame* frame) = 0;
};

}  // namespace vxrtc

#endif  // VXRTC_API_VIDEO_FRAME_H_
