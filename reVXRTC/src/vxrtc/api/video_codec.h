#ifndef VXRTC_API_VIDEO_CODEC_H_
#define VXRTC_API_VIDEO_CODEC_H_

#include <cstddef>
#include <cstdint>

#include "vxrtc/api/video_types.h"

namespace vxrtc {

// Records shared by the engine and the media device library; their layout is
// binding on both sides.

enum VideoCodecType : int32_t {
  kVideoCodecUnknown = 0,
  kVideoCodecH264 = 2,
};

enum VideoCodecMode : int32_t {
  kRealtimeVideo = 0,
  kScreensharing = 1,
};

struct VideoFormat {
  static constexpr uint32_t kAnyFourcc = 0xFFFFFFFFu;

  int32_t width = 0;
  int32_t height = 0;
  int64_t interval = 0;  // nanoseconds per frame
  uint32_t fourcc = kAnyFourcc;
};

// A frame sink's wishes; the engine leaves every field zero.
struct VideoSinkWants {
  bool rotation_applied = false;
  bool black_frames = false;
  int32_t max_pixel_count = 0;
  int32_t target_pixel_count = 0;
  int32_t max_framerate_fps = 0;
};

struct VideoCodecH264 {
  bool frame_dropping_on = false;
  int32_t key_frame_interval = 0;
};

struct VideoCodec {
  int32_t codecType = kVideoCodecUnknown;
  char plName[32] = {};
  uint8_t plType = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint32_t startBitrate = 0;   // kbit/s
  uint32_t maxBitrate = 0;     // kbit/s
  uint32_t minBitrate = 0;     // kbit/s
  uint32_t targetBitrate = 0;  // kbit/s
  uint8_t maxFramerate = 0;
  uint32_t qpMax = 0;
  int32_t mode = kRealtimeVideo;
  bool expect_encode_from_texture = false;
  VideoCodecH264 h264;
  uint32_t reserved[8] = {};
};

struct EncodedImage {
  uint32_t _encodedWidth = 0;
  uint32_t _encodedHeight = 0;
  uint32_t _timeStamp = 0;        // RTP, 90 kHz
  int64_t ntp_time_ms_ = 0;
  int64_t capture_time_ms_ = 0;
  FrameType _frameType = kVideoFrameDelta;
  uint8_t* _buffer = nullptr;     // Annex-B access unit, owned by its maker
  size_t _length = 0;
  size_t _size = 0;
  VideoRotation rotation_ = kVideoRotation_0;
  bool _completeFrame = true;
  int32_t reserved_ = 0;
  PlayoutDelay playout_delay_;
  bool discontinuity_ = false;
  uint32_t user_id_ = 0;
  uint32_t stream_kind_ = 0;
};

struct CodecSpecificInfoH264 {
  int32_t packetization_mode = 0;
};

struct CodecSpecificInfo {
  int32_t codecType = kVideoCodecUnknown;
  const char* codec_name = nullptr;
  CodecSpecificInfoH264 H264;
};

// One entry per NAL unit of an access unit: where it starts (after its
// start code) and how long it is. Owns its four arrays.
class RTPFragmentationHeader {
 public:
  RTPFragmentationHeader() = default;
  ~RTPFragmentationHeader() { Free(); }
  RTPFragmentationHeader(const RTPFragmentationHeader&) = delete;
  RTPFragmentationHeader& operator=(const RTPFragmentationHeader&) = delete;

  // Resizes to `size` entries, all zero.
  void VerifyAndAllocateFragmentationHeader(uint16_t size) {
    Free();
    if (size == 0) return;
    fragmentationOffset = new size_t[size]();
    fragmentationLength = new size_t[size]();
    fragmentationTimeDiff = new uint16_t[size]();
    fragmentationPlType = new uint8_t[size]();
    fragmentationVectorSize = size;
  }

  uint16_t fragmentationVectorSize = 0;
  size_t* fragmentationOffset = nullptr;
  size_t* fragmentationLength = nullptr;
  uint16_t* fragmentationTimeDiff = nullptr;
  uint8_t* fragmentationPlType = nullptr;

 private:
  void Free() {
    delete[] fragmentationOffset;
    delete[] fragmentationLength;
    delete[] fragmentationTimeDiff;
    delete[] fragmentationPlType;
    fragmentationOffset = nullptr;
    fragmentationLength = nullptr;
    fragmentationTimeDiff = nullptr;
    fragmentationPlType = nullptr;
    fragmentationVectorSize = 0;
  }
};

// Returned zeroed by the device library: no scaling.
struct ScalingSettings {
  bool enabled = false;
  int32_t low_qp = 0;
  int32_t high_qp = 0;
  int32_t min_pixels_per_frame = 0;
};

}  // namespace vxrtc

#endif  // VXRTC_API_VIDEO_CODEC_H_
