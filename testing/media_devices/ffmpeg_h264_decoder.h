// An H.264 decoder for the engine's tests over libavcodec: each access unit
// given to Decode comes back, decoded, through the registered callback
// before Decode returns (no frame delay; the streams carry no B-frames).
#ifndef TESTING_MEDIA_DEVICES_FFMPEG_H264_DECODER_H_
#define TESTING_MEDIA_DEVICES_FFMPEG_H264_DECODER_H_

#include <atomic>
#include <cstdint>

#include "vxrtc/api/video_device.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace vx_testing {

class FfmpegH264Decoder : public vxrtc::VideoDecoder {
 public:
  static constexpr int32_t kOk = 0;
  static constexpr int32_t kError = -1;
  static constexpr int32_t kUninitialized = -7;

  FfmpegH264Decoder() = default;
  ~FfmpegH264Decoder() override;
  FfmpegH264Decoder(const FfmpegH264Decoder&) = delete;
  FfmpegH264Decoder& operator=(const FfmpegH264Decoder&) = delete;

  int32_t InitDecode(const vxrtc::VideoCodec* settings, int32_t number_of_cores) override;
  int32_t Decode(const vxrtc::EncodedImage* image, bool missing_frames,
                 const vxrtc::RTPFragmentationHeader* fragmentation, const vxrtc::CodecSpecificInfo* info,
                 int64_t render_time_ms) override;
  int32_t RegisterDecodeCompleteCallback(DecodedImageCallback* callback) override;
  int32_t Release() override;
  bool PrefersLateDecoding() const override { return false; }
  const char* ImplementationName() const override { return "libavcodec H.264 test decoder"; }
  bool Flush() override;

  int decode_calls() const { return decode_calls_; }
  int flush_calls() const { return flush_calls_; }

 private:
  AVCodecContext* context_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  DecodedImageCallback* callback_ = nullptr;
  std::atomic<int> decode_calls_{0};
  std::atomic<int> flush_calls_{0};
};

}  // namespace vx_testing

#endif  // TESTING_MEDIA_DEVICES_FFMPEG_H264_DECODER_H_
