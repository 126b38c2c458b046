#ifndef AURIVOX_AUDIOUTILITY_LOW_PASS_FILTER_H_
#define AURIVOX_AUDIOUTILITY_LOW_PASS_FILTER_H_

#include <memory>
#include <vector>

#include "aurivox/AudioUtility/pcm_sample.h"

namespace aurivox {

// Length of every circular history of the converters.
constexpr int kHistoryLength = 10000;

// Symmetric FIR sum over a circular history whose latest sample sits at
// position: sum over k < N / 2 of (h[p - k] + h[p - N + 1 + k]) x taps[k],
// indices modulo history_length.
float do_Convolution(const float* history, const float* taps, int tap_count,
                     int position, int history_length);

// In-place low-pass over interleaved PCM, keeping its history between calls.
class LowPassFilter {
 public:
  static constexpr int kMaxChannels = 8;

  // Taps from getLowPassFilter (40 dB, 0.1 pi, cutoff_ratio x 2 pi). bits: 8,
  // 16, 24, 32 (integer) or 0 (float). Null when the arguments are out of
  // range or memory is short.
  static std::unique_ptr<LowPassFilter> Create(float cutoff_ratio, int channels,
                                               int bits);

  // Filters frames interleaved frames in place; returns frames.
  int run(int frames, void* data);

  unsigned tap_count() const { return static_cast<unsigned>(taps_.size()); }

 private:
  LowPassFilter() = default;

  std::vector<float> taps_;
  int position_ = 0;
  PcmKind kind_ = PcmKind::kF32;
  int channels_ = 0;
  std::vector<float> history_;  // channels_ x kHistoryLength
};

}  // namespace aurivox

#endif  // AURIVOX_AUDIOUTILITY_LOW_PASS_FILTER_H_
