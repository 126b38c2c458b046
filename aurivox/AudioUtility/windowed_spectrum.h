#ifndef AURIVOX_AUDIOUTILITY_WINDOWED_SPECTRUM_H_
#define AURIVOX_AUDIOUTILITY_WINDOWED_SPECTRUM_H_

#include <memory>
#include <vector>

#include "aurivox/AudioUtility/fft_real_fix_len.h"

namespace aurivox {

// The dB spectrum of Hann-windowed 1024-sample blocks, shared by the hum
// detector and the tone search.
class WindowedSpectrum {
 public:
  static constexpr int kSize = 1024;
  static constexpr int kBins = kSize / 2;

  // Null when memory is short.
  static std::unique_ptr<WindowedSpectrum> Create();

  // out (kBins values): out[0] = |X[0]|, out[k] = 20 log10(|X[k]| / 1024)
  // for k = 1..511, or silent_db where the power is 0.
  void Compute(const float* block, float silent_db, float* out);

 private:
  WindowedSpectrum() = default;

  std::vector<float> window_;
  std::vector<float> frame_;
  std::vector<float> spectrum_;
  FFTRealFixLen<10> fft_;
};

}  // namespace aurivox

#endif  // AURIVOX_AUDIOUTILITY_WINDOWED_SPECTRUM_H_
