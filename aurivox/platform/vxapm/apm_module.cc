#include "aurivox/platform/vxapm/apm_module.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <algorithm>
#include <cstring>

#include "vx_utility/logging.h"

namespace vxapm {

namespace {

bool Supported(int rate, int channels) {
  return channels == 1 &&
         (rate == 8000 || rate == 16000 || rate == 32000 || rate == 48000);
}

void Fill(webrtc::AudioFrame* frame, const int16_t* samples, int count, int rate) {
  frame->sample_rate_hz_ = rate;
  frame->num_channels_ = 1;
  frame->samples_per_channel_ = static_cast<size_t>(count);
  memcpy(frame->data_, samples, static_cast<size_t>(count) * sizeof(int16_t));
}

}  // namespace

ApmModule::ApmModule() {
  webrtc::Config config;
  // The module's newer gain control works on a 0..255 scale of its own; the
  // caller's volume scale is 0..100.
  config.Set<webrtc::ExperimentalAgc>(new webrtc::ExperimentalAgc(false));
  // The caller aligns capture and render itself and reports no delay; the
  // canceller finds the rest.
  config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
  config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
  apm_.reset(webrtc::AudioProcessing::Create(config));
  if (!apm_) return;
  // What lies below the voice band (a microphone's DC, rumble) never goes
  // on: the canceller and the gain control would work on it, and the codec
  // far away turns it into a buzz.
  apm_->high_pass_filter()->Enable(true);
  apm_->echo_cancellation()->enable_drift_compensation(false);
  apm_->echo_cancellation()->set_suppression_level(webrtc::EchoCancellation::kHighSuppression);
  apm_->echo_cancellation()->enable_metrics(true);
  apm_->gain_control()->set_analog_level_limits(0, kMaxAnalogLevel);
  ApplyGainMode();
}

ApmModule::~ApmModule() = default;

void ApmModule::Release() { delete this; }

int16_t ApmModule::SetFormat(int rate, int channels) {
  rate_ = rate;
  samples_ = rate / 100;
  const bool supported = apm_ && Supported(rate, channels);
  if (!supported)
    VX_LOG(LS_WARNING_FORCED) << "VXApm: " << rate << " Hz, " << channels
                       << " ch cannot be processed; frames pass unchanged";
  supported_ = supported;
  return static_cast<int16_t>(samples_);
}

void ApmModule::EnableEchoCancellation(int mode) {
  if (apm_) apm_->echo_cancellation()->Enable(mode == 2);
}

void ApmModule::EnableNoiseSuppression(int level) {
  if (!apm_) return;
  webrtc::NoiseSuppression* ns = apm_->noise_suppression();
  if (level <= 0) {
    ns->Enable(false);
    return;
  }
  static const webrtc::NoiseSuppression::Level kLevels[] = {
      webrtc::NoiseSuppression::kLow, webrtc::NoiseSuppression::kModerate,
      webrtc::NoiseSuppression::kHigh, webrtc::NoiseSuppression::kVeryHigh};
  ns->set_level(kLevels[std::min(level, 4) - 1]);
  ns->Enable(true);
}

void ApmModule::EnableGainControl(bool on, int level) {
  if (!apm_) return;
  apm_->gain_control()->set_target_level_dbfs(std::clamp(level, 0, 31));
  gain_on_ = on;
  ApplyGainMode();
}

void ApmModule::EnableOwnGainControl(bool on) {
  own_gain_ = on;
  ApplyGainMode();
}

void ApmModule::ApplyGainMode() {
  if (!apm_) return;
  webrtc::GainControl* gc = apm_->gain_control();
  gc->set_mode(own_gain_ ? webrtc::GainControl::kAdaptiveDigital
                         : webrtc::GainControl::kAdaptiveAnalog);
  gc->Enable(gain_on_ || own_gain_);
}

int ApmModule::ProcessCapture(int16_t* frame, int analog_level, int /*reserved*/) {
  if (!supported_ || !frame) return analog_level;
  webrtc::AudioFrame audio;
  Fill(&audio, frame, samples_, rate_);
  // The stream's settings must be given before every frame they apply to.
  if (apm_->echo_cancellation()->is_enabled()) apm_->set_stream_delay_ms(0);
  const bool analog = apm_->gain_control()->is_enabled() && !own_gain_;
  if (analog)
    apm_->gain_control()->set_stream_analog_level(std::clamp(analog_level, 0, kMaxAnalogLevel));
  if (apm_->ProcessStream(&audio) != webrtc::AudioProcessing::kNoError) return analog_level;
  memcpy(frame, audio.data_, static_cast<size_t>(samples_) * sizeof(int16_t));
  if (!analog) return analog_level;
  return std::clamp(apm_->gain_control()->stream_analog_level(), 0, kMaxAnalogLevel);
}

void ApmModule::AnalyzeRender(int16_t* frame) {
  if (!supported_ || !frame) return;
  webrtc::AudioFrame audio;
  Fill(&audio, frame, samples_, rate_);
  apm_->AnalyzeReverseStream(&audio);
}

int64_t ApmModule::GetEchoStatistics() {
  if (!apm_ || !apm_->echo_cancellation()->is_enabled()) return 0;
  webrtc::EchoCancellation::Metrics metrics;
  if (apm_->echo_cancellation()->GetMetrics(&metrics) != webrtc::AudioProcessing::kNoError)
    return 0;
  return metrics.echo_return_loss_enhancement.average;
}

float ApmModule::SetRenderSpeechDb(float db) {
  render_speech_db_ = db;
  return db;
}

}  // namespace vxapm
