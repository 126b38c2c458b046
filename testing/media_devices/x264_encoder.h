// An H.264 encoder for the engine's tests: libx264 through libavcodec, no
// B-frames, a key frame every two seconds, parameter sets in band. Each
// access unit goes to the callback with a fragmentation header built from
// its NAL units, on the caller's thread.
#ifndef TESTING_MEDIA_DEVICES_X264_ENCODER_H_
#define TESTING_MEDIA_DEVICES_X264_ENCODER_H_

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "vxrtc/api/video_device.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace vx_testing {

class X264Encoder : public vxrtc::VideoEncoder {
 public:
  static constexpr int32_t kOk = 0;
  static constexpr int32_t kError = -1;
  static constexpr int kKeyFrameIntervalMs = 2000;

  X264Encoder() = default;
  ~X264Encoder() override;
  X264Encoder(const X264Encoder&) = delete;
  X264Encoder& operator=(const X264Encoder&) = delete;

  int32_t InitEncode(const vxrtc::VideoCodec* settings, int32_t number_of_cores, size_t max_payload_size) override;
  int32_t RegisterEncodeCompleteCallback(EncodedImageCallback* callback) override;
  int32_t Release() override;
  int32_t Encode(const vxrtc::VideoFrame* frame, const vxrtc::CodecSpecificInfo* info,
                 const vxrtc::FrameType* frame_types, int32_t frame_type_count) override;
  int32_t SetChannelParameters(uint32_t, int64_t) override { return kOk; }
  int32_t ConfigEncode(const vxrtc::VideoCodec* settings) override;
  vxrtc::ScalingSettings GetScalingSettings() const override { return {}; }
  int32_t SetPeriodicKeyFrames(bool) override { return kOk; }
  bool SupportsNativeHandle() const override { return false; }
  const char* ImplementationName() const override { return "libx264 test encoder"; }
  int ImplementationId() const override { return 0; }
  void SetPreferHWEnc(bool) override {}
  void GetEncType(int* type) override {
    if (type) *type = 0;
  }

  // What the encoder was last configured with.
  vxrtc::VideoCodec settings();
  std::atomic<int> configs{0};

 private:
  int32_t OpenLocked();
  void CloseLocked();

  std::mutex mutex_;
  vxrtc::VideoCodec settings_;
  EncodedImageCallback* callback_ = nullptr;
  AVCodecContext* context_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  std::vector<uint8_t> output_;
};

}  // namespace vx_testing

#endif  // TESTING_MEDIA_DEVICES_X264_ENCODER_H_
