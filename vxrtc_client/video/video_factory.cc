#include "vxrtc_client/video/video_factory.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "vxrtc_client/base/dprint.h"
#include "vxrtc_client/base/name_buffer.h"
#include "vxrtc_client/platform/capture/capture_source.h"
#include "vxrtc_client/video/h264_decoder.h"
#include "vxrtc_client/video/h264_encoder.h"
#include "vxrtc_client/video/video_capture.h"
#include "vxrtc_client/video/video_renderer.h"

namespace vxrtc_client {
namespace {

constexpr char kDesktopName[] = "Desktop capturer";

const char* Text(const char* text) { return text ? text : "(null)"; }

}  // namespace

AVFoundationVideoFactory::AVFoundationVideoFactory(RTCEventSink* sink) : m_sink(sink) {
  dprintInfo("%s\n", "AVFoundationVideoFactory::AVFoundationVideoFactory(RTCEventSink *)");
}

AVFoundationVideoFactory::~AVFoundationVideoFactory() {
  dprintInfo("%s\n", "virtual AVFoundationVideoFactory::~AVFoundationVideoFactory()");
  AVFoundationVideoRenderer::ResetStreamNumber();
}

bool AVFoundationVideoFactory::CreateVideoRenderer(vxrtc::VideoRenderer** out, const char* stream_id,
                                                   VideoRendererType type) {
  dprintInfo("%s stream_id=%s renderer_type=%d\n",
             "virtual bool AVFoundationVideoFactory::CreateVideoRenderer(vxrtc::VideoRenderer **, const char *, "
             "vxrtc::VideoFactory::VideoRendererType)",
             Text(stream_id), static_cast<int>(type));
  *out = new (std::nothrow) AVFoundationVideoRenderer(m_sink, stream_id, type);
  return *out != nullptr;
}

bool AVFoundationVideoFactory::ReleaseVideoRenderer(vxrtc::VideoRenderer* renderer) {
  dprintInfo("%s\n", "virtual bool AVFoundationVideoFactory::ReleaseVideoRenderer(vxrtc::VideoRenderer *)");
  delete renderer;
  return true;
}

bool AVFoundationVideoFactory::GetVideoCapturerCount(VideoCapturerType type, uint32_t* count) {
  uint32_t found = 0;
  if (type == kCamera)
    found = static_cast<uint32_t>(ListCameras().size());
  else if (type == kDesktop)
    found = 1;
  if (count) *count = found;
  dprintInfo("%s, count = %d\n",
             "virtual bool AVFoundationVideoFactory::GetVideoCapturerCount(vxrtc::VideoFactory::VideoCapturerType, "
             "uint32_t *)",
             static_cast<int>(found));
  return true;
}

bool AVFoundationVideoFactory::GetVideoCapturerInfo(VideoCapturerType type, uint32_t index, char* friendly_name,
                                                    char* unique_name, uint32_t* friendly_name_length,
                                                    uint32_t* unique_name_length) {
  std::string friendly;
  std::string unique;
  if (type == kCamera) {
    const std::vector<CameraDescription> cameras = ListCameras();
    if (index >= cameras.size()) return false;
    friendly = cameras[index].name;
    unique = cameras[index].uniqueId;
  } else if (type == kDesktop) {
    if (index != 0) return false;
    friendly = unique = kDesktopName;
  }
  if (type == kCamera || type == kDesktop) {
    DeliverName(friendly, friendly_name, friendly_name_length);
    DeliverName(unique, unique_name, unique_name_length);
  }
  dprintInfo("%s, capturer_type = %d, friendly_name = %s, unique_name = %s\n",
             "virtual bool AVFoundationVideoFactory::GetVideoCapturerInfo(vxrtc::VideoFactory::VideoCapturerType, "
             "uint32_t, char *, char *, uint32_t *, uint32_t *)",
             static_cast<int>(type), friendly.c_str(), unique.c_str());
  return true;
}

bool AVFoundationVideoFactory::CreateVideoCapture(vxrtc::VideoCapture** out, const char* stream_id,
                                                  VideoCapturerType type, const char* unique_name, void*, uint32_t,
                                                  uint32_t) {
  dprintInfo("%s stream_id=%s capturer_type=%d unique_name=%s\n",
             "virtual bool AVFoundationVideoFactory::CreateVideoCapture(vxrtc::VideoCapture **, const char *, "
             "vxrtc::VideoFactory::VideoCapturerType, const char *, void *, uint32_t, uint32_t)",
             Text(stream_id), static_cast<int>(type), Text(unique_name));
  if (type != kCamera && type != kDesktop) return *out != nullptr;
  *out = new (std::nothrow) AVFoundationVideoCapture(m_sink, type, unique_name);
  return *out != nullptr;
}

bool AVFoundationVideoFactory::ReleaseVideoCapture(vxrtc::VideoCapture* capture) {
  dprintInfo("%s\n", "virtual bool AVFoundationVideoFactory::ReleaseVideoCapture(vxrtc::VideoCapture *)");
  delete capture;
  return true;
}

bool AVFoundationVideoFactory::CreateVideoEncoder(vxrtc::VideoEncoder** out, const char* stream_id,
                                                  VideoEncoderType type) {
  dprintInfo("%s stream_id=%s encoder_type=%d\n",
             "virtual bool AVFoundationVideoFactory::CreateVideoEncoder(vxrtc::VideoEncoder **, const char *, "
             "vxrtc::VideoFactory::VideoEncoderType)",
             Text(stream_id), static_cast<int>(type));
  *out = new (std::nothrow) AVFoundationVideoEncoder(m_sink);
  return *out != nullptr;
}

bool AVFoundationVideoFactory::ReleaseVideoEncoder(vxrtc::VideoEncoder* encoder) {
  dprintInfo("%s\n", "virtual bool AVFoundationVideoFactory::ReleaseVideoEncoder(vxrtc::VideoEncoder *)");
  delete encoder;
  return true;
}

bool AVFoundationVideoFactory::CreateVideoDecoder(vxrtc::VideoDecoder** out, const char* stream_id,
                                                  VideoDecoderType type) {
  dprintInfo("%s stream_id=%s decoder_type=%d\n",
             "virtual bool AVFoundationVideoFactory::CreateVideoDecoder(vxrtc::VideoDecoder **, const char *, "
             "vxrtc::VideoFactory::VideoDecoderType)",
             Text(stream_id), static_cast<int>(type));
  *out = new (std::nothrow) AVFoundationVideoDecoder(m_sink);
  return *out != nullptr;
}

bool AVFoundationVideoFactory::ReleaseVideoDecoder(vxrtc::VideoDecoder* decoder) {
  dprintInfo("%s\n", "virtual bool AVFoundationVideoFactory::ReleaseVideoDecoder(vxrtc::VideoDecoder *)");
  delete decoder;
  return true;
}

}  // namespace vxrtc_client
