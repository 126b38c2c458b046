#include "aurivox/AudioUtility/low_pass_filter.h"

#include <cstdint>

#include "aurivox/AudioUtility/filter_generator.h"
#include "aurivox/AudioUtility/try_alloc.h"

namespace aurivox {

float do_Convolution(const float* history, const float* taps, int tap_count,
                     int position, int history_length) {
  float y = 0.0f;
  int newer = position;
  int older = position - tap_count + 1;
  if (older < 0) older += history_length;
  for (int k = 0; k < tap_count / 2; ++k) {
    y += (history[newer] + history[older]) * taps[k];
    if (--newer < 0) newer += history_length;
    if (++older == history_length) older = 0;
  }
  return y;
}

std::unique_ptr<LowPassFilter> LowPassFilter::Create(float cutoff_ratio,
                                                     int channels, int bits) {
  PcmKind kind;
  switch (bits) {
    case 0: kind = PcmKind::kF32; break;
    case 8: kind = PcmKind::kU8; break;
    case 16: kind = PcmKind::kS16; break;
    case 24: kind = PcmKind::kS24; break;
    case 32: kind = PcmKind::kS32; break;
    default: return nullptr;
  }
  if (channels < 1 || channels > kMaxChannels) return nullptr;
  std::unique_ptr<LowPassFilter> filter(new (std::nothrow) LowPassFilter());
  if (!filter) return nullptr;
  float* taps = nullptr;
  unsigned count = 0;
  FilterGenerator().getLowPassFilter(&taps, count, 40.0,
                                     0.1 * FilterGenerator::kPi,
                                     cutoff_ratio * 2.0 * FilterGenerator::kPi);
  std::unique_ptr<float[]> owned(taps);
  if (!owned || count > static_cast<unsigned>(kHistoryLength) ||
      !TryAssign(&filter->taps_, count) ||
      !TryAssign(&filter->history_, static_cast<size_t>(channels) * kHistoryLength,
                 PcmSilence(kind)))
    return nullptr;
  for (unsigned i = 0; i < count; ++i) filter->taps_[i] = owned[i];
  filter->kind_ = kind;
  filter->channels_ = channels;
  return filter;
}

int LowPassFilter::run(int frames, void* data) {
  if (frames <= 0 || !data) return 0;
  uint8_t* cursor = static_cast<uint8_t*>(data);
  const int n = static_cast<int>(taps_.size());
  for (int f = 0; f < frames; ++f) {
    for (int c = 0; c < channels_; ++c) {
      float* history = &history_[static_cast<size_t>(c) * kHistoryLength];
      const uint8_t* in = cursor;
      history[position_] = ReadPcm(kind_, in);
      WritePcm(kind_, do_Convolution(history, taps_.data(), n, position_, kHistoryLength),
               cursor);
    }
    if (++position_ == kHistoryLength) position_ = 0;
  }
  return frames;
}

}  // namespace aurivox
