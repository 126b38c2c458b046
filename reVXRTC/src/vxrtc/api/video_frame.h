#ifndef VXRTC_API_VIDEO_FRAME_H_
#define VXRTC_API_VIDEO_FRAME_H_

#include <cstddef>
#include <cstdint>

#include "vxrtc/api/pixel_buffer.h"
#include "vxrtc/api/video_types.h"

namespace vxrtc {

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
