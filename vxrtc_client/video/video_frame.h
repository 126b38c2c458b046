// Raw pictures the device layer hands to the engine: a frame over a
// reference-counted buffer that holds one pixel buffer for its whole life.
#ifndef VXRTC_CLIENT_VIDEO_VIDEO_FRAME_H_
#define VXRTC_CLIENT_VIDEO_VIDEO_FRAME_H_

#include <atomic>
#include <cstdint>

#include "vxrtc/api/pixel_buffer.h"
#include "vxrtc/api/video_frame.h"

namespace vxrtc_client {

class AVFoundationVideoFrameBuffer : public vxrtc::VideoFrameBuffer {
 public:
  // Retains the pixel buffer; the count starts at 0.
  explicit AVFoundationVideoFrameBuffer(vxrtc::PlatformPixelBuffer* pixelBuffer);

  int AddRef() const override;
  int Release() const override;

  int width() const override;
  int height() const override;
  const uint8_t* DataY() const override;
  const uint8_t* DataU() const override;
  const uint8_t* DataV() const override;
  int StrideY() const override;
  int StrideU() const override;
  int StrideV() const override;
  vxrtc::PlatformPixelBuffer* native_handle() const override;
  vxrtc::VideoFrameBuffer* GetBufferFromNative(vxrtc::RawVideoType type) const override;
  // Packed pictures only.
  virtual const uint8_t* Data() const;
  virtual int Stride() const;

 protected:
  ~AVFoundationVideoFrameBuffer() override;

 private:
  const uint8_t* Plane(int index) const;
  int PlaneStride(int index) const;

  vxrtc::PlatformPixelBuffer* const m_pixelBuffer;
  // Encoder output and decoder callbacks hand buffers across threads.
  mutable std::atomic<int32_t> m_refCount{0};
  const bool m_planar;
};

class AVFoundationVideoFrame : public vxrtc::VideoFrame {
 public:
  // Wraps the pixel buffer without copying.
  explicit AVFoundationVideoFrame(vxrtc::PlatformPixelBuffer* pixelBuffer);
  // Copies the centred cropWidth x cropHeight window (the pixel buffer
  // itself when the window is the whole picture).
  AVFoundationVideoFrame(vxrtc::PlatformPixelBuffer* pixelBuffer, int cropWidth, int cropHeight);
  ~AVFoundationVideoFrame() override;
  AVFoundationVideoFrame(const AVFoundationVideoFrame&) = delete;
  AVFoundationVideoFrame& operator=(const AVFoundationVideoFrame&) = delete;

  int width() const override;
  int height() const override;
  int64_t timestamp_us() const override { return static_cast<int64_t>(m_timestampUs); }
  uint32_t timestamp() const override { return m_timestamp; }
  uint32_t transport_frame_id() const override { return timestamp(); }
  int64_t ntp_time_ms() const override { return m_ntpTimeMs; }
  vxrtc::VideoRotation rotation() const override { return m_rotation; }
  int64_t render_time_ms() const override { return m_renderTimeMs; }
  const uint8_t* DataY() const override;
  const uint8_t* DataU() const override;
  const uint8_t* DataV() const override;
  int StrideY() const override;
  int StrideU() const override;
  int StrideV() const override;
  vxrtc::PlatformPixelBuffer* native_handle() const override;
  vxrtc::FrameDeviceType frameDeviceType() const override { return m_frameDeviceType; }
  uint32_t userId() const override { return m_userId; }
  vxrtc::VideoFrameBuffer* GetVideoFrameBuffer() const override;
  virtual const uint8_t* Data() const;
  virtual int Stride() const;

  void set_timestamp(uint32_t value) { m_timestamp = value; }
  void set_timestamp_us(uint64_t value) { m_timestampUs = value; }
  void set_ntp_time_ms(uint64_t value) { m_ntpTimeMs = static_cast<int64_t>(value); }
  void set_render_time_ms(uint64_t value) { m_renderTimeMs = static_cast<int64_t>(value); }
  void set_rotation(vxrtc::VideoRotation value) { m_rotation = value; }
  void set_frameDeviceType(vxrtc::FrameDeviceType value) { m_frameDeviceType = value; }
  void set_userId(uint32_t value) { m_userId = value; }

 private:
  void Wrap(vxrtc::PlatformPixelBuffer* pixelBuffer);

  AVFoundationVideoFrameBuffer* m_buffer = nullptr;
  vxrtc::VideoRotation m_rotation = vxrtc::kVideoRotation_0;
  uint32_t m_timestamp = 0;
  uint64_t m_timestampUs = 0;
  int64_t m_ntpTimeMs = 0;
  int64_t m_renderTimeMs = 0;
  vxrtc::FrameDeviceType m_frameDeviceType = vxrtc::kFrameDeviceLocal;
  uint32_t m_userId = 0;
};

// A sink that only logs.
class AVFoundationVideoSinkInterface : public vxrtc::VideoSinkInterface {
 public:
  AVFoundationVideoSinkInterface();
  ~AVFoundationVideoSinkInterface() override;
  void OnFrame(const vxrtc::VideoFrame* frame) override;
};

// The window a crop of the wish cropWidth x cropHeight really takes from a
// width x height picture: a wish larger than the picture keeps its aspect
// ratio inside it. False for a picture or wish without pixels.
bool RefineCropSize(int width, int height, int* cropWidth, int* cropHeight);

}  // namespace vxrtc_client

#endif  // VXRTC_CLIENT_VIDEO_VIDEO_FRAME_H_
