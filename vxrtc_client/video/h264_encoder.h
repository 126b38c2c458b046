// The engine's H.264 encoder: raw frames in, Annex-B access units with
// their NAL unit positions out through the engine's callback. The session
// is made at the first frame and again after a size or preference change.
#ifndef VXRTC_CLIENT_VIDEO_H264_ENCODER_H_
#define VXRTC_CLIENT_VIDEO_H264_ENCODER_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "vxrtc/api/video_device.h"
#include "vxrtc_client/api/rtc_event_sink.h"
#include "vxrtc_client/platform/h264_encode_session.h"

namespace vxrtc_client {

class AVFoundationVideoEncoder : public vxrtc::VideoEncoder {
 public:
  explicit AVFoundationVideoEncoder(RTCEventSink* sink);
  // isX86Mac stands for the processor query.
  AVFoundationVideoEncoder(RTCEventSink* sink, bool isX86Mac);
  ~AVFoundationVideoEncoder() override;
  AVFoundationVideoEncoder(const AVFoundationVideoEncoder&) = delete;
  AVFoundationVideoEncoder& operator=(const AVFoundationVideoEncoder&) = delete;

  int32_t InitEncode(const vxrtc::VideoCodec* settings, int32_t number_of_cores, size_t max_payload_size) override;
  int32_t RegisterEncodeCompleteCallback(EncodedImageCallback* callback) override;
  int32_t Release() override;
  int32_t Encode(const vxrtc::VideoFrame* frame, const vxrtc::CodecSpecificInfo* info,
                 const vxrtc::FrameType* frame_types, int32_t frame_type_count) override;
  int32_t SetChannelParameters(uint32_t packet_loss, int64_t rtt) override;
  int32_t ConfigEncode(const vxrtc::VideoCodec* settings) override;
  vxrtc::ScalingSettings GetScalingSettings() const override;
  int32_t SetPeriodicKeyFrames(bool enable) override;
  bool SupportsNativeHandle() const override;
  const char* ImplementationName() const override;
  int ImplementationId() const override;
  void SetPreferHWEnc(bool prefer) override;
  void GetEncType(int* type) override;

  // Asks the next encoding call of any encoder to drop its session.
  static std::atomic<bool> resetEnc;

 private:
  struct FrameEncodeParams {
    vxrtc::CodecSpecificInfo codecSpecificInfo;
    uint32_t encodedWidth = 0;
    uint32_t encodedHeight = 0;
    int64_t renderTimeMs = 0;
    uint32_t timestamp = 0;
    vxrtc::VideoRotation rotation = vxrtc::kVideoRotation_0;
  };
  struct Compressed {
    std::vector<uint8_t> data;
    // The format description of the session that made it.
    std::vector<uint8_t> sps;
    std::vector<uint8_t> pps;
    std::unique_ptr<FrameEncodeParams> params;
  };

  void InitVideoToolbox(unsigned width, unsigned height);
  void ReleaseVideoToolbox();
  void ApplyBitrates();
  void ProcessEncodedVideoSample(const Compressed& sample);

  RTCEventSink* const m_sink;
  vxrtc::VideoCodec m_codec;
  int32_t m_numberOfCores = 0;
  size_t m_maxPayloadSize = 0;
  EncodedImageCallback* m_callback = nullptr;
  bool m_periodicKeyFrames = false;
  const bool m_nativeHandle = true;
  std::recursive_mutex m_mutex;
  std::unique_ptr<H264EncodeSession> m_encodeSession;
  bool m_is_hardware = false;
  bool m_preferHardware = true;
  const bool m_is_mac_x86;
};

}  // namespace vxrtc_client

#endif  // VXRTC_CLIENT_VIDEO_H264_ENCODER_H_
