#ifndef VXRTC_API_VIDEO_TYPES_H_
#define VXRTC_API_VIDEO_TYPES_H_

#include <cstdint>

namespace vxrtc {

// Shared by the engine and the media device library; values are binding.
enum FrameType : int32_t {
  kEmptyFrame = 0,
  kAudioFrameSpeech = 1,
  kAudioFrameCN = 2,
  kVideoFrameKey = 3,
  kVideoFrameDelta = 4,
};

enum VideoRotation : int32_t {
  kVideoRotation_0 = 0,
  kVideoRotation_90 = 90,
  kVideoRotation_180 = 180,
  kVideoRotation_270 = 270,
};

enum class VideoContentType : uint8_t {
  UNSPECIFIED = 0,
  SCREENSHARE = 1,
};

// Source kind of a decoded remote frame; 0 for a captured local frame.
enum FrameDeviceType : int32_t {
  kFrameDeviceLocal = 0,
  kFrameDeviceCamera = 1,
  kFrameDeviceDesktop = 2,
};

// Pixel format asked of VideoFrameBuffer::GetBufferFromNative.
enum RawVideoType : int32_t {
  kVideoI420 = 0,
  kVideoNV12 = 1,
  kVideoARGB = 2,
  kVideoUnknown = 99,
};

struct PlayoutDelay {
  int32_t min_ms = 0;
  int32_t max_ms = 0;
};

}  // namespace vxrtc

#endif  // VXRTC_API_VIDEO_TYPES_H_
