// The meeting audio one participant hears and says, for the engine's
// speaker recorder: the microphone's and the speakers' PCM are kept in short
// buffers (200 ms at most), and a mixer recorder takes 1024 samples every 21.3 ms, mixes the
// sources asked for and hands AAC frames (ADTS, 48 kHz mono) to its sink.
#ifndef EXAMPLES_LOOPBACK_MEETING_MEETING_MIXER_H_
#define EXAMPLES_LOOPBACK_MEETING_MEETING_MIXER_H_

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "vxrtc/api/audio_device.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace loopback_meeting {

class MeetingAudio {
 public:
  static constexpr int kSampleRate = 48000;
  static constexpr uint32_t kMicrophone = 0xFFFFFFFF;

  // Mono samples from the microphone (kMicrophone) or a speaker's slot.
  void Add(uint32_t source, const int16_t* samples, size_t count);
  // The next `count` samples of the microphone, the speakers or both, mixed;
  // a source short of samples adds silence, and that many of its samples
  // are dropped when they come (up to 100 ms), so that its buffer keeps no
  // delay from a stall.
  std::vector<int16_t> Take(vxrtc::AudioMixerRecorderSource which, size_t count);

 private:
  std::mutex mutex_;
  std::map<uint32_t, std::deque<int16_t>> buffers_;
  // Samples of each source that came too late for the mix that needed
  // them; they are dropped when they come, as a live mixer would.
  std::map<uint32_t, size_t> late_;
};

class AacMixerRecorder : public vxrtc::AudioMixerRecorder {
 public:
  explicit AacMixerRecorder(MeetingAudio* audio) : audio_(audio) {}
  ~AacMixerRecorder() override;

  // A second Start changes the source and keeps the running encoder.
  bool Start(vxrtc::AudioCodecType codec, vxrtc::AudioMixerRecorderSource source,
             vxrtc::AudioMixerRecorderSink* sink) override;
  bool Stop() override;
  bool GetAudioFormat(uint32_t* channel_count, uint32_t* sample_rate, uint32_t* bits_per_sample) override;

 private:
  bool OpenEncoder();
  void CloseEncoder();
  void Loop();
  void Encode(const std::vector<int16_t>& pcm);

  MeetingAudio* audio_;
  std::mutex mutex_;
  std::atomic<vxrtc::AudioMixerRecorderSource> source_{vxrtc::kMixerSourceBoth};
  std::atomic<vxrtc::AudioMixerRecorderSink*> sink_{nullptr};
  std::atomic<bool> running_{false};
  std::thread thread_;
  AVCodecContext* context_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
};

}  // namespace loopback_meeting

#endif  // EXAMPLES_LOOPBACK_MEETING_MEETING_MIXER_H_
