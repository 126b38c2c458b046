// The engine's video factory: lists cameras and the desktop and makes the
// capturers, renderers and H.264 codecs of its tracks. It keeps no list of
// what it made; the caller owns each object until it hands it back.
#ifndef VXRTC_CLIENT_VIDEO_VIDEO_FACTORY_H_
#define VXRTC_CLIENT_VIDEO_VIDEO_FACTORY_H_

#include <cstdint>

#include "vxrtc/api/video_device.h"
#include "vxrtc_client/api/rtc_event_sink.h"

namespace vxrtc_client {

class AVFoundationVideoFactory : public vxrtc::VideoFactory {
 public:
  explicit AVFoundationVideoFactory(RTCEventSink* sink);
  ~AVFoundationVideoFactory() override;
  AVFoundationVideoFactory(const AVFoundationVideoFactory&) = delete;
  AVFoundationVideoFactory& operator=(const AVFoundationVideoFactory&) = delete;

  bool CreateVideoRenderer(vxrtc::VideoRenderer** out, const char* stream_id, VideoRendererType type) override;
  bool ReleaseVideoRenderer(vxrtc::VideoRenderer* renderer) override;
  bool GetVideoCapturerCount(VideoCapturerType type, uint32_t* count) override;
  bool GetVideoCapturerInfo(VideoCapturerType type, uint32_t index, char* friendly_name, char* unique_name,
                            uint32_t* friendly_name_length, uint32_t* unique_name_length) override;
  bool CreateVideoCapture(vxrtc::VideoCapture** out, const char* stream_id, VideoCapturerType type,
                          const char* unique_name, void* window, uint32_t width, uint32_t height) override;
  bool ReleaseVideoCapture(vxrtc::VideoCapture* capture) override;
  bool CreateVideoEncoder(vxrtc::VideoEncoder** out, const char* stream_id, VideoEncoderType type) override;
  bool ReleaseVideoEncoder(vxrtc::VideoEncoder* encoder) override;
  bool CreateVideoDecoder(vxrtc::VideoDecoder** out, const char* stream_id, VideoDecoderType type) override;
  bool ReleaseVideoDecoder(vxrtc::VideoDecoder* decoder) override;

 private:
  RTCEventSink* m_sink;
};

}  // namespace vxrtc_client

#endif  // VXRTC_CLIENT_VIDEO_VIDEO_FACTORY_H_
