#ifndef VXRTC_MEDIA_VIDEO_VIDEO_FRAME_WRAPPER_H_
#define VXRTC_MEDIA_VIDEO_VIDEO_FRAME_WRAPPER_H_

#include <cstdint>

#include "vxrtc/api/video_frame.h"

namespace vxrtc {

// A captured frame kept past the capturer's call: a copy of its properties
// and one reference to its buffer. The plane accessors answer nothing; the
// encoder reaches the pixels through the buffer or the native handle.
class VideoFrameWrapper : public VideoFrame {
 public:
  // Copies `frame` and takes a reference to its buffer.
  explicit VideoFrameWrapper(const VideoFrame& frame);
  ~VideoFrameWrapper() override;
  VideoFrameWrapper(const VideoFrameWrapper&) = delete;
  VideoFrameWrapper& operator=(const VideoFrameWrapper&) = delete;

  void set_ntp_time_ms(int64_t ms) { ntp_time_ms_ = ms; }
  void set_timestamp(uint32_t rtp) { timestamp_ = rtp; }
  void set_rotation(VideoRotation rotation) { rotation_ = rotation; }
  void set_capture_time_us(int64_t us) { capture_time_us_ = us; }

  int width() const override { return width_; }
  int height() const override { return height_; }
  int64_t timestamp_us() const override { return capture_time_us_; }
  uint32_t timestamp() const override { return timestamp_; }
  uint32_t transport_frame_id() const override { return transport_frame_id_; }
  int64_t ntp_time_ms() const override { return ntp_time_ms_; }
  VideoRotation rotation() const override { return rotation_; }
  int64_t render_time_ms() const override { return capture_time_us_ / 1000; }
  const uint8_t* DataY() const override { return nullptr; }
  const uint8_t* DataU() const override { return nullptr; }
  const uint8_t* DataV() const override { return nullptr; }
  int StrideY() const override { return 0; }
  int StrideU() const override { return 0; }
  int StrideV() const override { return 0; }
  PlatformPixelBuffer* native_handle() const override { return native_handle_; }
  FrameDeviceType frameDeviceType() const override { return device_type_; }
  uint32_t userId() const override { return user_id_; }
  VideoFrameBuffer* GetVideoFrameBuffer() const override;

 private:
  VideoRotation rotation_;
  int64_t ntp_time_ms_;
  uint32_t transport_frame_id_;
  uint32_t timestamp_ = 0;
  int64_t capture_time_us_ = 0;
  int width_;
  int height_;
  PlatformPixelBuffer* native_handle_;
  VideoFrameBuffer* buffer_;
  FrameDeviceType device_type_;
  uint32_t user_id_;
};

}  // namespace vxrtc

#endif  // VXRTC_MEDIA_VIDEO_VIDEO_FRAME_WRAPPER_H_
