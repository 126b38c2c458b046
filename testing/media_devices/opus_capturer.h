// A microphone for the engine's tests: PCM handed to Pump (a WAV's samples
// or a synthetic signal) is cut into 10 ms frames at 48 kHz, encoded with
// libopus (DTX when configured) and delivered to the sink on the caller's
// thread, with the frame's level in -dBov as the audio-level extension
// carries it.
#ifndef TESTING_MEDIA_DEVICES_OPUS_CAPTURER_H_
#define TESTING_MEDIA_DEVICES_OPUS_CAPTURER_H_

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "vxrtc/api/audio_device.h"

struct OpusEncoder;

namespace vx_testing {

class OpusCapturer : public vxrtc::AudioCapturer {
 public:
  static constexpr int kSampleRate = 48000;
  static constexpr int kFrameSamples = 480;

  OpusCapturer() = default;
  ~OpusCapturer() override;
  OpusCapturer(const OpusCapturer&) = delete;
  OpusCapturer& operator=(const OpusCapturer&) = delete;

  // Mono samples; a last partial frame is left out. False when not started.
  bool Pump(const std::vector<int16_t>& pcm);
  // -dBov of one frame, 0 (loudest) .. 127 (silence).
  static uint8_t Level(const int16_t* samples, int count);

  bool Configure(const char* name, vxrtc::AudioCodecType codec) override { return Configure(name, codec, false); }
  bool SetBitrate(uint32_t bits_per_second) override;
  bool SetSink(vxrtc::AudioCapturerSink* sink) override;
  bool Start() override;
  bool Stop() override;
  bool SetMicrophoneMute(bool) override { return true; }
  bool IsMicrophoneMute() override { return false; }
  bool ResetMicrophoneDsp() override { return true; }
  bool RequestVoiceDump() override { return true; }
  bool EnableHeadphoneDetection(bool) override { return true; }
  bool EnableLoopbackAEC(bool) override { return true; }
  bool EnableLoopbackMixing(bool) override { return true; }
  bool EnableWebinarVoice(bool) override { return true; }
  bool PlayDuetto() override { return true; }
  bool DetectDuetto() override { return true; }
  bool EnableDTX(bool enable) override;
  bool Configure(const char* name, vxrtc::AudioCodecType codec, bool dtx) override {
    return Configure(name, codec, dtx, false);
  }
  bool EnableCBR(bool enable) override;
  bool Configure(const char* name, vxrtc::AudioCodecType codec, bool dtx, bool cbr) override;
  bool EnableDeclick(bool) override { return true; }

  std::atomic<uint32_t> bitrate{32000};

 private:
  std::mutex mutex_;
  vxrtc::AudioCapturerSink* sink_ = nullptr;
  OpusEncoder* encoder_ = nullptr;
  bool dtx_ = false;
  bool cbr_ = false;
};

}  // namespace vx_testing

#endif  // TESTING_MEDIA_DEVICES_OPUS_CAPTURER_H_
