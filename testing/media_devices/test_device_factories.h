// Device factories for the engine's tests. They hand out the objects the
// test gave them (never deleting those) or make the test devices of this
// folder, which their release operations delete. Capturers, encoders and
// the mixer recorder are not offered.
#ifndef TESTING_MEDIA_DEVICES_TEST_DEVICE_FACTORIES_H_
#define TESTING_MEDIA_DEVICES_TEST_DEVICE_FACTORIES_H_

#include <atomic>
#include <mutex>
#include <string>

#include "vxrtc/api/audio_device.h"
#include "vxrtc/api/video_device.h"

namespace vx_testing {

class TestVideoFactory : public vxrtc::VideoFactory {
 public:
  TestVideoFactory() = default;
  // Either may be null: a test device is made for it.
  TestVideoFactory(vxrtc::VideoDecoder* decoder, vxrtc::VideoRenderer* renderer)
      : decoder_(decoder), renderer_(renderer) {}

  bool CreateVideoRenderer(vxrtc::VideoRenderer** out, const char* name, VideoRendererType type) override;
  bool ReleaseVideoRenderer(vxrtc::VideoRenderer* renderer) override;
  bool GetVideoCapturerCount(VideoCapturerType, uint32_t*) override { return false; }
  bool GetVideoCapturerInfo(VideoCapturerType, uint32_t, char*, char*, uint32_t*, uint32_t*) override {
    return false;
  }
  bool CreateVideoCapture(vxrtc::VideoCapture**, const char*, VideoCapturerType, const char*, void*, uint32_t,
                          uint32_t) override {
    return false;
  }
  bool ReleaseVideoCapture(vxrtc::VideoCapture*) override { return false; }
  bool CreateVideoEncoder(vxrtc::VideoEncoder**, const char*, VideoEncoderType) override { return false; }
  bool ReleaseVideoEncoder(vxrtc::VideoEncoder*) override { return false; }
  bool CreateVideoDecoder(vxrtc::VideoDecoder** out, const char* name, VideoDecoderType type) override;
  bool ReleaseVideoDecoder(vxrtc::VideoDecoder* decoder) override;

  std::atomic<bool> refuse_decoder{false};
  std::atomic<bool> refuse_renderer{false};
  std::atomic<int> decoders_made{0};
  std::atomic<int> decoders_released{0};
  std::atomic<int> renderers_made{0};
  std::atomic<int> renderers_released{0};
  std::string last_renderer_name();
  int last_renderer_type();

 private:
  vxrtc::VideoDecoder* decoder_ = nullptr;
  vxrtc::VideoRenderer* renderer_ = nullptr;
  std::mutex mutex_;
  std::string last_renderer_name_;
  int last_renderer_type_ = -1;
};

class TestAudioFactory : public vxrtc::AudioFactory {
 public:
  TestAudioFactory() = default;
  // Null: each speaker is a WavSpeaker that writes no file.
  explicit TestAudioFactory(vxrtc::AudioSpeaker* speaker) : speaker_(speaker) {}

  bool GetAudioCapturerCount(uint32_t*) override { return false; }
  bool GetAudioCapturerInfo(uint32_t, char*, char*, uint32_t*, uint32_t*) override { return false; }
  bool GetAudioSpeakerCount(uint32_t*) override { return false; }
  bool GetAudioSpeakerInfo(uint32_t, char*, char*, uint32_t*, uint32_t*) override { return false; }
  bool CreateAudioCapturer(vxrtc::AudioCapturer**) override { return false; }
  bool ReleaseAudioCapturer(vxrtc::AudioCapturer*) override { return false; }
  bool CreateAudioSpeaker(vxrtc::AudioSpeaker** speaker) override;
  bool ReleaseAudioSpeaker(vxrtc::AudioSpeaker* speaker) override;
  bool CreateAudioMixerRecorder(vxrtc::AudioMixerRecorder**) override { return false; }
  bool ReleaseAudioMixerRecorder(vxrtc::AudioMixerRecorder*) override { return false; }
  bool SetBackgroundAudio(vxrtc::AudioBackground, int32_t, int32_t) override { return false; }
  bool MuteAllSpeaker(bool) override { return false; }
  bool UpdateSystemVolume(int32_t) override { return false; }
  bool GetAudioPairDeviceCount(uint32_t*) override { return false; }
  bool GetAudioPairDeviceInfo(uint32_t, char*, uint32_t*, uint32_t*) override { return false; }
  bool GetAudioPairDeviceChildInfo(uint32_t, uint32_t, char*, char*, uint32_t*, uint32_t*, bool*) override {
    return false;
  }
  bool SetSpeakerDevice(const char*) override { return false; }

  std::atomic<bool> refuse_speaker{false};
  std::atomic<int> speakers_made{0};
  std::atomic<int> speakers_released{0};

 private:
  vxrtc::AudioSpeaker* speaker_ = nullptr;
};

}  // namespace vx_testing

#endif  // TESTING_MEDIA_DEVICES_TEST_DEVICE_FACTORIES_H_
