#ifndef AURIVOX_AUDIOUTILITY_PEAK_CHECKER_H_
#define AURIVOX_AUDIOUTILITY_PEAK_CHECKER_H_

#include <cstdint>

namespace aurivox {

// Counts float samples beyond full scale (|x| > 1.0) and keeps their peak.
class PeakChecker {
 public:
  void run(const float* samples, int count);

  float peak() const { return peak_; }
  int16_t count() const { return count_; }

 private:
  float peak_ = 0.0f;
  int16_t count_ = 0;
};

}  // namespace aurivox

#endif  // AURIVOX_AUDIOUTILITY_PEAK_CHECKER_H_
