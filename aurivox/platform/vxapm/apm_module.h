#ifndef AURIVOX_PLATFORM_VXAPM_APM_MODULE_H_
#define AURIVOX_PLATFORM_VXAPM_APM_MODULE_H_

#include <cstdint>
#include <memory>

#include "aurivox/AudioUtility/apm_processing_interface.h"

namespace webrtc {
class AudioProcessing;
}

namespace vxapm {

// The outside processing object over WebRTC audio processing: echo
// cancellation, noise suppression and adaptive analog gain on 10 ms mono
// int16 frames at 8, 16, 32 or 48 kHz. Frames of any other format pass
// unchanged. The analog level runs 0..100.
class ApmModule final : public IApmProcessing {
 public:
  static constexpr int kMaxAnalogLevel = 100;

  ApmModule();

  int16_t SetFormat(int rate, int channels) override;
  void EnableEchoCancellation(int mode) override;
  void Unused2() override {}
  void Unused3() override {}
  // 1 low, 2 moderate, 3 high, 4 and above very high; 0 off.
  void EnableNoiseSuppression(int level) override;
  // level: the target peak level in dB below full scale (0..31).
  void EnableGainControl(bool on, int level) override;
  void Unused6() override {}
  int ProcessCapture(int16_t* frame, int analog_level, int reserved) override;
  void AnalyzeRender(int16_t* frame) override;
  // The echo return loss enhancement in dB (long-term average); 0 while
  // echo cancellation is off or has no figure yet.
  int64_t GetEchoStatistics() override;
  void Release() override;
  // Kept for the caller; the module has no use for it.
  float SetRenderSpeechDb(float db) override;
  // The module's own digital gain in place of the analog one.
  void EnableOwnGainControl(bool on) override;

  bool ready() const { return apm_ != nullptr; }

 private:
  ~ApmModule();
  void ApplyGainMode();

  std::unique_ptr<webrtc::AudioProcessing> apm_;
  int rate_ = 0;
  int samples_ = 0;
  bool supported_ = false;
  bool gain_on_ = false;
  bool own_gain_ = false;
  float render_speech_db_ = 0.0f;
};

}  // namespace vxapm

#endif  // AURIVOX_PLATFORM_VXAPM_APM_MODULE_H_
