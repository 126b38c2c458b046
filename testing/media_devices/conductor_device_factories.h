// Device factories for whole-engine tests: a fresh device for every request,
// as a host's device layer gives them — a synthetic capturer and an x264
// encoder per local video track, one Opus microphone the test pumps, and a
// WAV speaker per remote audio track. Capturer types can be refused, and the
// background-audio choices are recorded.
#ifndef TESTING_MEDIA_DEVICES_CONDUCTOR_DEVICE_FACTORIES_H_
#define TESTING_MEDIA_DEVICES_CONDUCTOR_DEVICE_FACTORIES_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "testing/media_devices/opus_capturer.h"
#include "testing/media_devices/test_device_factories.h"
#include "testing/media_devices/wav_speaker.h"

namespace vx_testing {

class SyntheticCapturer;

class DeviceVideoFactory : public TestVideoFactory {
 public:
  ~DeviceVideoFactory() override;

  bool CreateVideoCapture(vxrtc::VideoCapture** out, const char* stream_id, VideoCapturerType type,
                          const char* unique_name, void* window, uint32_t width, uint32_t height) override;
  bool ReleaseVideoCapture(vxrtc::VideoCapture* capture) override;
  bool CreateVideoEncoder(vxrtc::VideoEncoder** out, const char* name, VideoEncoderType type) override;
  bool ReleaseVideoEncoder(vxrtc::VideoEncoder* encoder) override;

  // Capturer types for which no capturer is made.
  void Refuse(VideoCapturerType type);
  int capturers_made(VideoCapturerType type);
  int capturers_released();
  // Capture device names asked for, in order.
  std::vector<std::string> names();
  // What each live encoder was last configured with.
  std::vector<vxrtc::VideoCodec> encoder_settings();

 private:
  std::mutex mutex_;
  std::set<VideoCapturerType> refused_;
  std::map<VideoCapturerType, int> made_;
  int released_ = 0;
  std::vector<std::string> names_;
  std::set<vxrtc::VideoCapture*> capturers_;
  std::set<vxrtc::VideoEncoder*> encoders_;
};

class DeviceAudioFactory : public TestAudioFactory {
 public:
  struct Background {
    int kind;
    int max_db;
    int min_db;
    int64_t time_ms;  // steady clock
  };

  ~DeviceAudioFactory() override;

  bool CreateAudioCapturer(vxrtc::AudioCapturer** capturer) override;
  bool ReleaseAudioCapturer(vxrtc::AudioCapturer* capturer) override;
  bool CreateAudioSpeaker(vxrtc::AudioSpeaker** speaker) override;
  bool ReleaseAudioSpeaker(vxrtc::AudioSpeaker* speaker) override;
  bool SetBackgroundAudio(vxrtc::AudioBackground kind, int32_t max_db, int32_t min_db) override;
  bool MuteAllSpeaker(bool) override { return true; }
  bool UpdateSystemVolume(int32_t percent) override;

  // Pumps PCM into the microphone while one is handed out; false otherwise.
  bool PumpMicrophone(const std::vector<int16_t>& pcm);
  // Frames each speaker received, by its stream id (the remote position).
  std::map<uint32_t, size_t> speaker_frames();
  std::vector<Background> backgrounds();

  std::atomic<bool> refuse_capturer{false};
  std::atomic<bool> refuse_background{false};
  std::atomic<int> last_volume{-1};

 private:
  std::mutex mutex_;
  std::unique_ptr<OpusCapturer> microphone_;
  bool microphone_out_ = false;
  std::vector<std::unique_ptr<WavSpeaker>> speakers_;
  std::vector<Background> backgrounds_;
};

}  // namespace vx_testing

#endif  // TESTING_MEDIA_DEVICES_CONDUCTOR_DEVICE_FACTORIES_H_
