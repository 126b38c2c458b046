#include "aurivox/AudioUtility/volume_gate.h"

#include <cmath>

namespace aurivox {

namespace {

float BlockLevelDb(const int16_t* in, int n) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += static_cast<double>(in[i]) * in[i];
  const double rms = std::sqrt(sum / n);
  if (rms == 0.0) return -60.0f;
  return static_cast<float>(20.0 * std::log10(rms / 32768.0));
}

}  // namespace

VolumeGate::VolumeGate(int sample_rate) : block_(sample_rate / 100) {}

void VolumeGate::reset() {
  open_ = true;
  attack_steps_ = 0;
  step_count_ = 0;
  gain_ = 0.0f;
  step_ = 0.0f;
}

void VolumeGate::Step(float level_db) {
  const bool quiet = level_db <= threshold_;
  if (quiet && open_) {
    open_ = false;
    step_count_ = 1;
    step_ = (closed_gain_ - gain_) / static_cast<float>(release_steps_);
    gain_ += step_;
    return;
  }
  if (!quiet && !open_) {
    open_ = true;
    const int ramp_ms =
        level_db >= -20.0f ? 100 : static_cast<int>((-20.0f - level_db) / 20.0f * 200.0f) + 100;
    attack_steps_ = ramp_ms / attack_divisor_;
    step_count_ = 1;
    step_ = (0.0f - gain_) / static_cast<float>(attack_steps_);
    gain_ += step_;
    return;
  }
  const int steps = open_ ? attack_steps_ : release_steps_;
  if (step_count_ < steps) {
    ++step_count_;
    gain_ += step_;
  }
}

void VolumeGate::process_data(const int16_t* in, int n, int16_t* out) {
  if (!in || !out || block_ <= 0 || n < block_) return;
  for (int start = 0; start < n;) {
    const int length = n - start < 2 * block_ ? n - start : block_;
    const float old_gain = gain_;
    Step(BlockLevelDb(in + start, block_));
    const float from = std::pow(10.0f, old_gain / 20.0f);
    const float to = std::pow(10.0f, gain_ / 20.0f);
    for (int k = 1; k <= length; ++k) {
      const float g = from + static_cast<float>(k) * (to - from) / static_cast<float>(length);
      out[start + k - 1] = static_cast<int16_t>(static_cast<float>(in[start + k - 1]) * g);
    }
    start += length;
  }
}

}  // namespace aurivox
