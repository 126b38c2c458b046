// A mixer recorder the test drives by hand, the factory that hands it out,
// and helpers to build encoded frames and read a recorded index back.
#ifndef VXRTC_RECORDING_TESTS_SPEAKER_RECORDER_TEST_DOUBLES_H_
#define VXRTC_RECORDING_TESTS_SPEAKER_RECORDER_TEST_DOUBLES_H_

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "testing/media_devices/test_device_factories.h"
#include "vxrtc/api/audio_device.h"
#include "vxrtc/api/video_codec.h"
#include "vxrtc/recording/speaker_record_format.h"
#include "vxrtc/recording/speaker_recorder.h"

namespace vxrtc {
namespace test {

class BytesAudioFrame : public EncodedAudioFrame {
 public:
  explicit BytesAudioFrame(const std::vector<uint8_t>& bytes, int64_t timestamp_ms = 0)
      : bytes_(bytes), timestamp_ms_(timestamp_ms) {}
  uint32_t GetSampleRate() override { return 48000; }
  uint32_t GetNumberOfChannels() override { return 1; }
  uint32_t GetFrameSize() override { return static_cast<uint32_t>(bytes_.size()); }
  const uint8_t* GetFrameBuffer() override { return bytes_.data(); }
  uint8_t GetVolume() override { return 0; }
  AudioCodecType GetCodecType() override { return kAudioCodecAAC; }
  int64_t GetTimestampMs() override { return timestamp_ms_; }

 private:
  const std::vector<uint8_t>& bytes_;
  int64_t timestamp_ms_;
};

class ScriptedMixerRecorder : public AudioMixerRecorder {
 public:
  bool Start(AudioCodecType codec, AudioMixerRecorderSource source, AudioMixerRecorderSink* sink) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (sink_ == nullptr) sink_ = sink;  // a running recorder keeps its first sink
    starts_.push_back({codec, source});
    running_ = true;
    return true;
  }
  bool Stop() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++stops_;
    running_ = false;
    sink_ = nullptr;
    return true;
  }
  bool GetAudioFormat(uint32_t* channels, uint32_t* rate, uint32_t* bits) override {
    *channels = 1;
    *rate = 48000;
    *bits = 16;
    return true;
  }

  // Hands one encoded frame to the sink, as the device layer's encoder
  // thread does; false when not started.
  bool Deliver(const std::vector<uint8_t>& bytes) {
    AudioMixerRecorderSink* sink;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      sink = running_ ? sink_ : nullptr;
    }
    if (sink == nullptr) return false;
    BytesAudioFrame frame(bytes);
    return sink->OnEncodedData(&frame);
  }

  std::vector<std::pair<AudioCodecType, AudioMixerRecorderSource>> starts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return starts_;
  }
  int stops() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stops_;
  }

 private:
  std::mutex mutex_;
  AudioMixerRecorderSink* sink_ = nullptr;
  bool running_ = false;
  int stops_ = 0;
  std::vector<std::pair<AudioCodecType, AudioMixerRecorderSource>> starts_;
};

class MixerAudioFactory : public vx_testing::TestAudioFactory {
 public:
  bool CreateAudioMixerRecorder(AudioMixerRecorder** recorder) override {
    if (refuse_mixer) return false;
    *recorder = &mixer;
    ++mixers_made;
    return true;
  }
  bool ReleaseAudioMixerRecorder(AudioMixerRecorder* recorder) override {
    if (recorder == &mixer) ++mixers_released;
    return recorder == &mixer;
  }

  ScriptedMixerRecorder mixer;
  std::atomic<bool> refuse_mixer{false};
  std::atomic<int> mixers_made{0};
  std::atomic<int> mixers_released{0};
};

class CountingRecorderObserver : public SpeakerRecorderObserver {
 public:
  void OnFailedToWriteSpeakerRecord() override { ++failures; }
  std::atomic<int> failures{0};
};

// An encoded frame over `bytes`; `headroom` bytes beyond the payload are
// counted in the buffer size, as the receive path does.
inline EncodedImage Image(std::vector<uint8_t>& bytes, bool key, uint32_t width, uint32_t height,
                          size_t headroom = 0) {
  EncodedImage image;
  image._encodedWidth = width;
  image._encodedHeight = height;
  image._frameType = key ? kVideoFrameKey : kVideoFrameDelta;
  bytes.resize(bytes.size() + headroom, 0xEE);
  image._buffer = bytes.data();
  image._length = bytes.size() - headroom;
  image._size = bytes.size();
  return image;
}

// Frames count only once the start task has opened the session: a mute
// task queued behind it restarts the mixer only when the session is open.
// False when that did not happen within a minute.
inline bool StartSessionAndWait(SpeakerRecorder* recorder, ScriptedMixerRecorder* mixer, bool muted) {
  const size_t starts = mixer->starts().size();
  if (!recorder->StartRecording() || !recorder->MuteLocalMicrophone(muted)) return false;
  for (int i = 0; i < 60000 && mixer->starts().size() < starts + 2; ++i) usleep(1000);
  return mixer->starts().size() == starts + 2;
}

inline std::vector<SpeakerRecordEntry> ReadIndex(const std::string& folder,
                                                 SpeakerRecordIndexReader::Result* last = nullptr) {
  SpeakerRecordIndexReader reader;
  std::vector<SpeakerRecordEntry> entries;
  SpeakerRecordIndexReader::Result result = SpeakerRecordIndexReader::kReadError;
  if (reader.Open(SpeakerRecordFilePath(folder, kSpeakerRecordIndexExtension))) {
    SpeakerRecordEntry entry;
    while ((result = reader.Next(&entry)) == SpeakerRecordIndexReader::kRecord) entries.push_back(entry);
  }
  if (last) *last = result;
  return entries;
}

inline std::vector<uint32_t> Types(const std::vector<SpeakerRecordEntry>& entries) {
  std::vector<uint32_t> types;
  for (const SpeakerRecordEntry& entry : entries) types.push_back(entry.header.type);
  return types;
}

// media_type of every kNewChannel record, in order.
inline std::vector<uint32_t> Channels(const std::vector<SpeakerRecordEntry>& entries) {
  std::vector<uint32_t> channels;
  for (const SpeakerRecordEntry& entry : entries) {
    if (entry.header.type == kNewChannel) channels.push_back(entry.new_channel.media_type);
  }
  return channels;
}

}  // namespace test
}  // namespace vxrtc

#endif  // VXRTC_RECORDING_TESTS_SPEAKER_RECORDER_TEST_DOUBLES_H_
