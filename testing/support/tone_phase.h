// Where a steady tone heard in interleaved 16-bit PCM jumps in phase: the
// tone's phase is read in windows of 10 ms every 5 ms at 48 kHz, against the
// same time line, so a tone that plays on unbroken keeps one phase and a cut
// or a gap that is heard moves it at once. Each window is compared with the
// one that ends where it starts: wherever a cut falls, one such pair holds it
// whole between them.
#ifndef TESTING_SUPPORT_TONE_PHASE_H_
#define TESTING_SUPPORT_TONE_PHASE_H_

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vx_testing {

struct PhaseJumps {
  // Jumps larger than the limit asked for, and the largest of all (radians).
  int count = 0;
  double largest = 0;
};

// The first channel of `pcm` (`channels` interleaved) at 48 kHz, for a tone
// of `hz`. Windows below a quarter of the median level (silence before the
// sound starts, or after it ends) are left out.
inline PhaseJumps ToneJumps(const std::vector<int16_t>& pcm, size_t channels, double hz, double limit = 0.5) {
  constexpr size_t kWindow = 480, kHop = 240;
  constexpr double kPi = 3.14159265358979323846;
  const size_t frames = pcm.size() / channels;
  std::vector<std::complex<double>> phasors;
  for (size_t start = 0; start + kWindow <= frames; start += kHop) {
    std::complex<double> sum = 0;
    for (size_t n = 0; n < kWindow; ++n) {
      const double w = 0.5 - 0.5 * std::cos(2 * kPi * (n + 0.5) / kWindow);
      const double t = static_cast<double>(start + n) / 48000.0;
      sum += w * pcm[(start + n) * channels] * std::polar(1.0, -2 * kPi * hz * t);
    }
    phasors.push_back(sum);
  }
  std::vector<double> levels;
  for (const auto& p : phasors) levels.push_back(std::abs(p));
  PhaseJumps jumps;
  if (levels.empty()) return jumps;
  std::vector<double> sorted = levels;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
  const double floor = sorted[sorted.size() / 2] / 4;
  for (size_t i = 2; i < phasors.size(); ++i) {
    if (levels[i] < floor || levels[i - 2] < floor) continue;
    const double jump = std::abs(std::arg(phasors[i] / phasors[i - 2]));
    jumps.largest = std::max(jumps.largest, jump);
    if (jump > limit) ++jumps.count;
  }
  return jumps;
}

}  // namespace vx_testing

#endif  // TESTING_SUPPORT_TONE_PHASE_H_
