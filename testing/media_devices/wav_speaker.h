// A speaker for the engine's tests: decodes each Opus frame and keeps the
// PCM in a bounded buffer that a mixing thread empties in real time, 10 ms
// per tick, into a 16-bit stereo 48 kHz WAV file. A full buffer blocks
// OnEncodedData for up to one second (the device layer's back-pressure);
// a frame still not taken then is refused. A failed write of the file is
// reported once; the speaker keeps playing without the file.
#ifndef TESTING_MEDIA_DEVICES_WAV_SPEAKER_H_
#define TESTING_MEDIA_DEVICES_WAV_SPEAKER_H_

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/media_devices/opus_packet_decoder.h"
#include "vxrtc/api/audio_device.h"

namespace vx_testing {

class WavSpeaker : public vxrtc::AudioSpeaker {
 public:
  static constexpr int kTickMs = 10;
  static constexpr int kSamplesPerTick = OpusPacketDecoder::kSampleRate / 1000 * kTickMs;

  struct Options {
    std::string path;  // empty: the PCM is played and dropped
    int buffer_ms = 1000;
    int max_block_ms = 1000;
    // Arrival times grow by one value a frame, so only tests keep them.
    bool keep_arrivals = false;
    // Told the system's reason for the first failed write of the file, on
    // the thread that wrote, with the speaker's lock held.
    std::function<void(const std::string& reason)> on_write_error;
  };

  explicit WavSpeaker(const Options& options);
  ~WavSpeaker() override;
  WavSpeaker(const WavSpeaker&) = delete;
  WavSpeaker& operator=(const WavSpeaker&) = delete;

  // Starts the mixing thread.
  bool Configure(const char* name, uint32_t stream_id) override;
  bool OnEncodedData(vxrtc::EncodedAudioFrame* frame) override;
  bool SetSpeakerMute(bool mute) override;
  bool IsSpeakerMute() override;

  // Stops the mixing thread, writes what is buffered and completes the
  // WAV header. Safe to call twice. False when the file is incomplete.
  bool Close();

  bool WaitForFrames(size_t count, int timeout_ms);
  size_t accepted_frames();
  // Monotonic milliseconds at which each accepted frame arrived (empty
  // unless the options keep them).
  std::vector<int64_t> arrivals();
  int refused_frames();
  int64_t written_samples();
  uint32_t stream_id();

 private:
  void MixLoop();
  void WriteHeader(uint32_t data_bytes);
  void WriteSamplesLocked(size_t sample_count);
  // Reports the first failure and stops writing the file.
  void CheckWrite(bool written);

  const Options options_;
  OpusPacketDecoder decoder_;
  std::mutex mutex_;
  std::condition_variable space_;
  std::condition_variable arrived_;
  std::deque<int16_t> pcm_;
  std::vector<int64_t> arrivals_;
  size_t accepted_ = 0;
  int refused_ = 0;
  bool write_failed_ = false;
  bool mute_ = false;
  bool stop_ = false;
  bool configured_ = false;
  uint32_t stream_id_ = 0;
  FILE* file_ = nullptr;
  int64_t written_samples_ = 0;
  std::thread mixer_;
};

}  // namespace vx_testing

#endif  // TESTING_MEDIA_DEVICES_WAV_SPEAKER_H_
