#include "examples/loopback_meeting/audio_devices.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "examples/loopback_meeting/device_name.h"

namespace loopback_meeting {

namespace {

constexpr char kMicrophoneName[] = "sine-tone";
constexpr double kAmplitude = 8000.0;

// A speaker whose WAV file is named after the slot it is configured for.
class SlotSpeaker : public vxrtc::AudioSpeaker {
 public:
  SlotSpeaker(ReceivedAudio* received, MeetingAudio* meeting, ThreadOwners* owners, int participant)
      : received_(received), meeting_(meeting), owners_(owners), participant_(participant) {}
  bool Configure(const char* name, uint32_t stream_id) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (inner_) inner_->Close();
    slot_ = stream_id;
    vx_testing::WavSpeaker::Options options;
    options.path = received_->PathForSlot(stream_id);
    options.on_write_error = [errors = received_->errors(), path = options.path](const std::string& reason) {
      errors->Report(path, reason);
    };
    inner_ = std::make_unique<vx_testing::WavSpeaker>(options);
    return inner_->Configure(name, stream_id);
  }
  bool OnEncodedData(vxrtc::EncodedAudioFrame* frame) override {
    owners_->Claim(participant_);
    vx_testing::WavSpeaker* inner;
    uint32_t slot;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      inner = inner_.get();
      slot = slot_;
    }
    if (inner == nullptr || frame == nullptr) return false;
    // The meeting recorder hears the left channel of what plays here.
    if (decoder_.Decode(frame->GetFrameBuffer(), frame->GetFrameSize(), &pcm_)) {
      std::vector<int16_t> left(pcm_.size() / vx_testing::OpusPacketDecoder::kChannels);
      for (size_t i = 0; i < left.size(); ++i) left[i] = pcm_[i * vx_testing::OpusPacketDecoder::kChannels];
      meeting_->Add(slot, left.data(), left.size());
    }
    return inner->OnEncodedData(frame);
  }
  bool SetSpeakerMute(bool mute) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return inner_ != nullptr && inner_->SetSpeakerMute(mute);
  }
  bool IsSpeakerMute() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return inner_ != nullptr && inner_->IsSpeakerMute();
  }

 private:
  ReceivedAudio* received_;
  MeetingAudio* meeting_;
  ThreadOwners* owners_;
  const int participant_;
  // Replaced only on Configure, which the engine calls before any data.
  std::mutex mutex_;
  std::unique_ptr<vx_testing::WavSpeaker> inner_;
  uint32_t slot_ = 0;
  // Used on the engine's one delivering thread only.
  vx_testing::OpusPacketDecoder decoder_;
  std::vector<int16_t> pcm_;
};

}  // namespace

ToneMicrophone::~ToneMicrophone() { Stop(); }

bool ToneMicrophone::Start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (running_) return true;
  if (!OpusCapturer::Start()) return false;
  running_ = true;
  thread_ = std::thread(&ToneMicrophone::Loop, this);
  return true;
}

bool ToneMicrophone::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (running_) {
    running_ = false;
    thread_.join();
  }
  return OpusCapturer::Stop();
}

void ToneMicrophone::Loop() {
  NameThisThread(kMicrophoneThread);
  std::vector<int16_t> frame(kFrameSamples);
  auto next = std::chrono::steady_clock::now();
  while (running_) {
    for (int16_t& s : frame) {
      const double t = static_cast<double>(sample_++) / kSampleRate;
      s = static_cast<int16_t>(kAmplitude * std::sin(2.0 * M_PI * frequency_hz_ * t));
    }
    meeting_->Add(MeetingAudio::kMicrophone, frame.data(), frame.size());
    Pump(frame);
    next += std::chrono::milliseconds(1000 * kFrameSamples / kSampleRate);
    std::this_thread::sleep_until(next);
  }
}

std::string ReceivedAudio::PathForSlot(uint32_t slot) {
  char name[160];
  std::snprintf(name, sizeof name, "%s_audio_slot%u.wav", prefix_.c_str(), slot);
  std::lock_guard<std::mutex> lock(mutex_);
  paths_[slot] = folder_ + "/" + name;
  return paths_[slot];
}

std::map<uint32_t, std::string> ReceivedAudio::files() {
  std::lock_guard<std::mutex> lock(mutex_);
  return paths_;
}

bool AudioDevices::GetAudioCapturerCount(uint32_t* count) {
  if (count == nullptr) return false;
  *count = 1;
  return true;
}

bool AudioDevices::GetAudioCapturerInfo(uint32_t index, char* friendly_name, char* unique_name,
                                        uint32_t* friendly_name_len, uint32_t* unique_name_len) {
  return index == 0 && CopyDeviceName(kMicrophoneName, friendly_name, friendly_name_len) &&
         CopyDeviceName(kMicrophoneName, unique_name, unique_name_len);
}

bool AudioDevices::CreateAudioCapturer(vxrtc::AudioCapturer** capturer) {
  return MakeDevice<ToneMicrophone>(capturer, tone_hz_, &meeting_);
}

bool AudioDevices::ReleaseAudioCapturer(vxrtc::AudioCapturer* capturer) { return ReleaseDevice(capturer); }

bool AudioDevices::CreateAudioSpeaker(vxrtc::AudioSpeaker** speaker) {
  return MakeDevice<SlotSpeaker>(speaker, received_, &meeting_, owners_, participant_);
}

bool AudioDevices::ReleaseAudioSpeaker(vxrtc::AudioSpeaker* speaker) { return ReleaseDevice(speaker); }

bool AudioDevices::CreateAudioMixerRecorder(vxrtc::AudioMixerRecorder** recorder) {
  return MakeDevice<AacMixerRecorder>(recorder, &meeting_);
}

bool AudioDevices::ReleaseAudioMixerRecorder(vxrtc::AudioMixerRecorder* recorder) {
  return ReleaseDevice(recorder);
}

}  // namespace loopback_meeting
