// The audio side of one participant's device layer: a microphone that sings
// a sine tone (Opus, 10 ms frames, in real time on a thread of its own),
// speakers that decode what each remote audio slot plays into a WAV file,
// and the meeting-audio recorder the speaker recording takes its sound from.
#ifndef EXAMPLES_LOOPBACK_MEETING_AUDIO_DEVICES_H_
#define EXAMPLES_LOOPBACK_MEETING_AUDIO_DEVICES_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "examples/loopback_meeting/meeting_mixer.h"
#include "examples/loopback_meeting/output_errors.h"
#include "examples/loopback_meeting/thread_usage.h"
#include "testing/media_devices/opus_capturer.h"
#include "testing/media_devices/test_device_factories.h"
#include "testing/media_devices/wav_speaker.h"

namespace loopback_meeting {

class ToneMicrophone : public vx_testing::OpusCapturer {
 public:
  ToneMicrophone(double frequency_hz, MeetingAudio* meeting) : frequency_hz_(frequency_hz), meeting_(meeting) {}
  ~ToneMicrophone() override;
  bool Start() override;
  bool Stop() override;

 private:
  void Loop();

  const double frequency_hz_;
  MeetingAudio* meeting_;
  std::mutex mutex_;
  std::atomic<bool> running_{false};
  std::thread thread_;
  uint64_t sample_ = 0;
};

// The WAV files one participant's speakers wrote, by remote audio slot;
// their write failures go to `errors`.
class ReceivedAudio {
 public:
  ReceivedAudio(const std::string& folder, const std::string& prefix, OutputErrors* errors)
      : folder_(folder), prefix_(prefix), errors_(errors) {}
  std::string PathForSlot(uint32_t slot);
  std::map<uint32_t, std::string> files();
  OutputErrors* errors() { return errors_; }

 private:
  const std::string folder_;
  const std::string prefix_;
  OutputErrors* errors_;
  std::mutex mutex_;
  std::map<uint32_t, std::string> paths_;
};

class AudioDevices : public vx_testing::TestAudioFactory {
 public:
  AudioDevices(ReceivedAudio* received, double tone_hz, ThreadOwners* owners, int participant)
      : received_(received), tone_hz_(tone_hz), owners_(owners), participant_(participant) {}

  bool GetAudioCapturerCount(uint32_t* count) override;
  bool GetAudioCapturerInfo(uint32_t index, char* friendly_name, char* unique_name, uint32_t* friendly_name_len,
                            uint32_t* unique_name_len) override;
  bool CreateAudioCapturer(vxrtc::AudioCapturer** capturer) override;
  bool ReleaseAudioCapturer(vxrtc::AudioCapturer* capturer) override;
  bool CreateAudioSpeaker(vxrtc::AudioSpeaker** speaker) override;
  bool ReleaseAudioSpeaker(vxrtc::AudioSpeaker* speaker) override;
  bool CreateAudioMixerRecorder(vxrtc::AudioMixerRecorder** recorder) override;
  bool ReleaseAudioMixerRecorder(vxrtc::AudioMixerRecorder* recorder) override;
  bool MuteAllSpeaker(bool) override { return true; }
  bool UpdateSystemVolume(int32_t) override { return true; }

 private:
  ReceivedAudio* received_;
  const double tone_hz_;
  ThreadOwners* owners_;
  const int participant_;
  MeetingAudio meeting_;
};

}  // namespace loopback_meeting

#endif  // EXAMPLES_LOOPBACK_MEETING_AUDIO_DEVICES_H_
