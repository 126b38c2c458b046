#include "aurivox/AudioUtility/vad_front_end.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "aurivox/AudioUtility/try_alloc.h"

namespace aurivox {

VadFrontEnd::VadFrontEnd() = default;
VadFrontEnd::~VadFrontEnd() = default;

bool VadFrontEnd::Init(int input_rate, int window_samples) {
  if (input_rate <= 0 || window_samples <= 0) return false;
  window_samples_ = window_samples;
  resample_.input_rate = input_rate;
  resample_.output_rate = kModelRate;
  resample_.input_channels = resample_.output_channels = 1;
  resample_.input_format = resample_.output_format = 2;
  if (!resample_.init()) return false;
  const long converted_bytes = resample_.estimateOutputSize(2L * window_samples);
  if (!TryAssign<int16_t>(&converted_, converted_bytes / 2 + 1) ||
      !TryAssign<int16_t>(&resampled_, kFrameLength) || !TryAssign(&frame_, kFrameLength, 0.0f) ||
      !TryAssign(&hamming_, kFrameLength, 0.0) || !TryAssign(&power_, kBins, 0.0f) ||
      !TryAssign(&energies_, kFilters, 0.0f))
    return false;
  try {
    pending_.reserve(converted_.size() + kFrameLength);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (int i = 0; i < kFrameLength; ++i)
    hamming_[i] = 0.54 - 0.46 * std::cos(2 * M_PI * i / (kFrameLength - 1));
  if (bank_.InitTriFilterBanks(kFrameLength, input_rate, kBins, kFilters) != kBins) return false;
  std::string error;
  dft_ = Dft::Create(kFrameLength, &error);
  return dft_ != nullptr;
}

void VadFrontEnd::Reset() {
  if (window_samples_ > 0) resample_.init();
  pending_.clear();
  std::fill(resampled_.begin(), resampled_.end(), 0);
  std::fill(frame_.begin(), frame_.end(), 0.0f);
  std::fill(power_.begin(), power_.end(), 0.0f);
  std::fill(energies_.begin(), energies_.end(), 0.0f);
}

const float* VadFrontEnd::Compute(const int16_t* window, int count) {
  if (!dft_ || !window || count != window_samples_) return nullptr;
  const long bytes = resample_.run(window, 2L * count, converted_.data());
  const size_t produced = static_cast<size_t>(std::max(bytes, 0L)) / 2;
  // What the frame does not take waits for the next window; the converter
  // makes at most one frame per window, so this stays short.
  if (pending_.size() + produced > pending_.capacity())
    pending_.erase(pending_.begin(), pending_.begin() + std::min(pending_.size(), produced));
  pending_.insert(pending_.end(), converted_.begin(), converted_.begin() + produced);
  const size_t k = std::min<size_t>(kFrameLength, pending_.size());
  std::copy(pending_.begin(), pending_.begin() + k, resampled_.begin());
  pending_.erase(pending_.begin(), pending_.begin() + k);
  // A short take leaves the previous frame's tail in place.
  for (size_t i = 0; i < k; ++i) frame_[i] = resampled_[i] / 32768.0f;

  for (int i = kFrameLength - 1; i > 0; --i) frame_[i] -= 0.97f * frame_[i - 1];
  for (int i = 0; i < kFrameLength; ++i) frame_[i] = static_cast<float>(frame_[i] * hamming_[i]);
  dft_->Forward(frame_.data());
  const float* spectrum = dft_->output();
  for (int j = 0; j < kBins; ++j) {
    const float re = spectrum[2 * j], im = spectrum[2 * j + 1];
    power_[j] = (re * re + im * im) / kFrameLength;
  }
  bank_.CalculateFilterBanks(power_.data(), energies_.data());
  return energies_.data();
}

}  // namespace aurivox
