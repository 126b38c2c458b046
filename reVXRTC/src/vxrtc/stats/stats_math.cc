#include "vxrtc/stats/stats_math.h"

#include <cmath>

namespace vxrtc {
namespace {

// The low 32 bits of the duration; 1 in place of 0 (also for a duration
// that is a multiple of 2^32 ms, which would otherwise divide by zero).
uint32_t DurationDivisor(int64_t duration_ms) {
  const uint32_t low = static_cast<uint32_t>(duration_ms);
  return low == 0 ? 1u : low;
}

}  // namespace

uint32_t CalculateKbitrate(uint64_t bytes, int64_t duration_ms) {
  return static_cast<uint32_t>(static_cast<uint32_t>(bytes) * 8u) / DurationDivisor(duration_ms);
}

uint32_t CalculateFrameRate(uint32_t count, int64_t duration_ms) {
  return static_cast<uint32_t>(count * 1000u) / DurationDivisor(duration_ms);
}

bool CalculateAvgAndSd(const std::vector<int64_t>& samples, uint32_t* average,
                       int32_t* standard_deviation) {
  if (samples.empty()) {
    *average = 0;
    *standard_deviation = 0;
    return true;
  }
  double sum = 0;
  for (int64_t sample : samples) sum += static_cast<double>(sample);
  const double n = static_cast<double>(samples.size());
  const double mean = sum / n;
  double squares = 0;
  for (int64_t sample : samples) {
    const double d = mean - static_cast<double>(sample);
    squares += d * d;
  }
  *average = static_cast<uint32_t>(static_cast<int64_t>(mean));
  *standard_deviation = static_cast<int32_t>(std::sqrt(squares / n));
  return true;
}

}  // namespace vxrtc
