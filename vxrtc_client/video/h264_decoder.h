// The engine's H.264 decoder: Annex-B pictures in, decoded frames out
// through the engine's callback within the decode call. The session is
// made at the first IDR picture with its parameter sets and made again
// when they change or the session fails.
#ifndef VXRTC_CLIENT_VIDEO_H264_DECODER_H_
#define VXRTC_CLIENT_VIDEO_H264_DECODER_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "vxrtc/api/video_device.h"
#include "vxrtc_client/api/rtc_event_sink.h"
#include "vxrtc_client/platform/h264_decode_session.h"
#include "vxrtc_client/platform/h264_format_description.h"

namespace vxrtc_client {

class AVFoundationVideoDecoder : public vxrtc::VideoDecoder {
 public:
  explicit AVFoundationVideoDecoder(RTCEventSink* sink);
  ~AVFoundationVideoDecoder() override;
  AVFoundationVideoDecoder(const AVFoundationVideoDecoder&) = delete;
  AVFoundationVideoDecoder& operator=(const AVFoundationVideoDecoder&) = delete;

  int32_t InitDecode(const vxrtc::VideoCodec* settings, int32_t number_of_cores) override;
  int32_t Decode(const vxrtc::EncodedImage* image, bool missing_frames,
                 const vxrtc::RTPFragmentationHeader* fragmentation, const vxrtc::CodecSpecificInfo* info,
                 int64_t render_time_ms) override;
  int32_t RegisterDecodeCompleteCallback(DecodedImageCallback* callback) override;
  int32_t Release() override;
  bool PrefersLateDecoding() const override;
  const char* ImplementationName() const override;
  bool Flush() override;

 private:
  void InitVideoToolbox();
  void ReleaseVideoToolbox();
  void DecodeSample(const std::vector<uint8_t>& sample, int64_t renderTimeMs);
  void OnDecodeError(int status, H264DecodeSession::Status kind);
  void ProcessPixelbuffer(vxrtc::PlatformPixelBuffer* picture, int64_t timeMs);

  RTCEventSink* const m_sink;
  vxrtc::VideoCodec m_codec;
  int32_t m_numberOfCores = 0;
  const bool m_prefersLateDecoding = false;
  DecodedImageCallback* m_callback = nullptr;
  vxrtc::VideoRotation m_rotation = vxrtc::kVideoRotation_0;
  vxrtc::FrameDeviceType m_frameDeviceType = vxrtc::kFrameDeviceLocal;
  uint32_t m_userId = 0;
  std::unique_ptr<H264FormatDescription> m_VideoFormatDescription;
  std::unique_ptr<H264DecodeSession> mVideoDecodeSession;
  // Guards Decode; the session and description are also dropped under it.
  std::recursive_mutex m_mutex;
  // Set on a failed session without waiting for the lock.
  std::atomic<bool> m_invalidSession{false};
};

}  // namespace vxrtc_client

#endif  // VXRTC_CLIENT_VIDEO_H264_DECODER_H_
