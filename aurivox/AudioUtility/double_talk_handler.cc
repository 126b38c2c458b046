#include "aurivox/AudioUtility/double_talk_handler.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "aurivox/AudioUtility/pcm_sample.h"
#include "aurivox/AudioUtility/try_alloc.h"

namespace aurivox {

DoubleTalkHandler::DoubleTalkHandler(int channels, int ramp_length, int sample_rate)
    : channels_(channels), ramp_length_(ramp_length), sample_rate_(sample_rate) {
  // Room for the longest block the instance takes, so blocks never allocate.
  try {
    if (channels > 0 && sample_rate > 0) far_.reserve(static_cast<size_t>(sample_rate / 4) * channels);
  } catch (const std::bad_alloc&) {
  }
}

void DoubleTalkHandler::process(const uint8_t* render, int frames) {
  if (!render || frames <= 0 || channels_ <= 0) return;
  frame_total_ += frames;
  const size_t count = static_cast<size_t>(frames) * static_cast<size_t>(channels_);
  if (far_.size() != count && !TryAssign(&far_, count)) return;
  const uint8_t* cursor = render;
  for (int f = 0; f < frames; ++f) {
    float g = 1.0f;
    if (fading_) {
      g = std::min(1.0f, static_cast<float>(fade_position_) / static_cast<float>(ramp_length_) + 0.2f);
      ++fade_position_;
    }
    for (int c = 0; c < channels_; ++c) {
      const auto sample = static_cast<int16_t>(ReadPcm(PcmKind::kS16, cursor));
      far_[static_cast<size_t>(f) * channels_ + c] =
          fading_ ? static_cast<int16_t>(static_cast<float>(sample) * g) : sample;
    }
  }
  if (fading_ && fade_position_ >= ramp_length_) {
    fading_ = false;
    fade_position_ = 0;
  }
}

float DoubleTalkHandler::analyze(const uint8_t* render, const uint8_t* capture, int frames) {
  if (!render || !capture || frames <= 0 || channels_ <= 0) return 0.0f;
  double a = 0.0;
  double b = 0.0;
  const uint8_t* cap = capture;
  const size_t render_stride = static_cast<size_t>(channels_) * 2;
  for (int f = 0; f < frames; ++f) {
    a += std::fabs(ReadPcm(PcmKind::kS16, cap));
    const uint8_t* ren = render + static_cast<size_t>(f) * render_stride;
    b += std::fabs(ReadPcm(PcmKind::kS16, ren));
  }
  const float render_db = static_cast<float>(20.0 * std::log10(b / 32768.0 / frames + 0.000001));
  const float capture_db = static_cast<float>(20.0 * std::log10(a / 32768.0 / frames + 0.000001));

  const int previous_silent = silent_render_count_;
  silent_render_count_ = render_db <= kSilentRenderDb
                             ? std::min(previous_silent + 1, kSilentFramesBeforeFade)
                             : 0;
  capture_levels_[capture_level_next_] = capture_db;
  capture_level_next_ = (capture_level_next_ + 1) % kCaptureLevels;
  capture_level_count_ = std::min(capture_level_count_ + 1, kCaptureLevels);

  if (render_db > kSilentRenderDb && previous_silent == kSilentFramesBeforeFade && !fading_ &&
      std::any_of(capture_levels_.begin(), capture_levels_.begin() + capture_level_count_,
                  [](float db) { return db >= kTalkingCaptureDb; })) {
    fading_ = true;
    fade_position_ = 0;
  }
  return capture_db;
}

void DoubleTalkHandler::reset() {
  silent_render_count_ = 0;
  capture_level_count_ = 0;
  capture_level_next_ = 0;
  fading_ = false;
  fade_position_ = 0;
  frame_total_ = 0;
}

}  // namespace aurivox
