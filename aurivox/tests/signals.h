// Synthetic two-way audio for the estimator tests: tone bursts of random
// pitch and length with silent gaps, reproducible from a seed.
#ifndef AURIVOX_TESTS_SIGNALS_H_
#define AURIVOX_TESTS_SIGNALS_H_

#include <cmath>
#include <cstdint>
#include <vector>

namespace aurivox {

inline std::vector<int16_t> ToneBursts(int rate, double seconds, double low_hz, double high_hz, uint32_t seed) {
  std::vector<int16_t> out(static_cast<size_t>(rate * seconds), 0);
  uint32_t state = seed;
  auto next = [&state](double lo, double hi) {
    state = state * 1664525u + 1013904223u;
    return lo + (hi - lo) * ((state >> 8) / 16777216.0);
  };
  size_t at = 0;
  while (at < out.size()) {
    const size_t burst = static_cast<size_t>(next(0.08, 0.4) * rate);
    const double hz = next(low_hz, high_hz);
    for (size_t i = 0; i < burst && at + i < out.size(); ++i) {
      const double fade = std::fmin(1.0, std::fmin(i, burst - i) / (0.005 * rate));
      out[at + i] = static_cast<int16_t>(9000.0 * fade * std::sin(2.0 * M_PI * hz * i / rate));
    }
    at += burst + static_cast<size_t>(next(0.05, 0.3) * rate);
  }
  return out;
}

// The signal delayed by delay samples (silence first).
inline std::vector<int16_t> Delayed(const std::vector<int16_t>& in, int delay) {
  std::vector<int16_t> out(in.size(), 0);
  for (size_t i = static_cast<size_t>(delay); i < in.size(); ++i) out[i] = in[i - delay];
  return out;
}

}  // namespace aurivox

#endif  // AURIVOX_TESTS_SIGNALS_H_
