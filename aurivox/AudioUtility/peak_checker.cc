#include "aurivox/AudioUtility/peak_checker.h"

#include <cmath>

namespace aurivox {

void PeakChecker::run(const float* samples, int count) {
  if (!samples) return;
  for (int i = 0; i < count; ++i) {
    const float a = std::fabs(samples[i]);
    if (a <= 1.0f) continue;
    ++count_;
    if (a > peak_) peak_ = a;
  }
}

}  // namespace aurivox
