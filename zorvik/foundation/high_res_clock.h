// The kernel's clocks: GetHighResClock counts 100-ns units on the monotonic
// clock from 1,500,000,000 at its first reading in the process.
#ifndef ZORVIK_FOUNDATION_HIGH_RES_CLOCK_H_
#define ZORVIK_FOUNDATION_HIGH_RES_CLOCK_H_

#include <cstdint>

#include "zorvik/foundation/export.h"

ZORVIK_EXPORT int64_t GetHighResClock();

namespace zorvik {

constexpr int64_t kFirstClockReading = 1500000000;

// Sleeps at least ms milliseconds in steps of at most 16 ms that shorten
// near the end; 0 only yields. Logs an overshoot of 5 ms or more.
void SleepEX(unsigned ms);

// What the pacer reads and sleeps on; tests give it a clock of their own.
class IPacingClock {
 public:
  virtual int64_t Now() = 0;  // 100-ns units
  virtual void SleepMs(unsigned ms) = 0;  // 0 yields

 protected:
  ~IPacingClock() = default;
};

// GetHighResClock and real sleeps.
IPacingClock* KernelClock();

}  // namespace zorvik

#endif  // ZORVIK_FOUNDATION_HIGH_RES_CLOCK_H_
