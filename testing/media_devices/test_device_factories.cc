#include "testing/media_devices/test_device_factories.h"

#include "testing/media_devices/ffmpeg_h264_decoder.h"
#include "testing/media_devices/recording_renderer.h"
#include "testing/media_devices/wav_speaker.h"

namespace vx_testing {

bool TestVideoFactory::CreateVideoRenderer(vxrtc::VideoRenderer** out, const char* name, VideoRendererType type) {
  if (out == nullptr || refuse_renderer) return false;
  *out = renderer_ ? renderer_ : new RecordingRenderer();
  ++renderers_made;
  std::lock_guard<std::mutex> lock(mutex_);
  last_renderer_name_ = name ? name : "";
  last_renderer_type_ = type;
  return true;
}

bool TestVideoFactory::ReleaseVideoRenderer(vxrtc::VideoRenderer* renderer) {
  if (renderer == nullptr) return true;
  ++renderers_released;
  if (renderer != renderer_) delete renderer;
  return true;
}

bool TestVideoFactory::CreateVideoDecoder(vxrtc::VideoDecoder** out, const char* /*name*/, VideoDecoderType) {
  if (out == nullptr || refuse_decoder) return false;
  *out = decoder_ ? decoder_ : new FfmpegH264Decoder();
  ++decoders_made;
  return true;
}

bool TestVideoFactory::ReleaseVideoDecoder(vxrtc::VideoDecoder* decoder) {
  if (decoder == nullptr) return true;
  ++decoders_released;
  if (decoder == decoder_) {
    decoder->Release();
  } else {
    delete decoder;
  }
  return true;
}

std::string TestVideoFactory::last_renderer_name() {
  std::lock_guard<std::mutex> lock(mutex_);
  return last_renderer_name_;
}

int TestVideoFactory::last_renderer_type() {
  std::lock_guard<std::mutex> lock(mutex_);
  return last_renderer_type_;
}

bool TestAudioFactory::CreateAudioSpeaker(vxrtc::AudioSpeaker** speaker) {
  if (speaker == nullptr || refuse_speaker) return false;
  *speaker = speaker_ ? speaker_ : new WavSpeaker(WavSpeaker::Options());
  ++speakers_made;
  return true;
}

bool TestAudioFactory::ReleaseAudioSpeaker(vxrtc::AudioSpeaker* speaker) {
  if (speaker == nullptr) return false;
  ++speakers_released;
  if (speaker != speaker_) delete speaker;
  return true;
}

}  // namespace vx_testing
