#include "aurivox/AudioUtility/windowed_spectrum.h"

#include <cmath>
#include <new>

#include "aurivox/AudioUtility/try_alloc.h"

namespace aurivox {

std::unique_ptr<WindowedSpectrum> WindowedSpectrum::Create() {
  std::unique_ptr<WindowedSpectrum> s(new (std::nothrow) WindowedSpectrum());
  if (!s || !TryAssign(&s->window_, kSize) || !TryAssign(&s->frame_, kSize) || !TryAssign(&s->spectrum_, kSize))
    return nullptr;
  for (int i = 0; i < kSize; ++i)
    s->window_[i] = static_cast<float>((1.0 - std::cos(2.0 * M_PI * i / (kSize - 1))) / 2.0);
  return s;
}

void WindowedSpectrum::Compute(const float* block, float silent_db, float* out) {
  for (int i = 0; i < kSize; ++i) frame_[i] = block[i] * window_[i];
  fft_.do_fft(spectrum_.data(), frame_.data());
  out[0] = std::fabs(spectrum_[0]);
  for (int k = 1; k < kBins; ++k) {
    const float re = spectrum_[k];
    const float im = spectrum_[kBins + k];
    const float power = re * re + im * im;
    out[k] = power > 0.0f ? 20.0f * std::log10(std::sqrt(power) / kSize) : silent_db;
  }
}

}  // namespace aurivox
