// Clocks of the live publisher: 100-ns units for media times, 32-bit
// milliseconds (compared by unsigned difference) for timers. Tests drive
// their own.
#ifndef ZORVIK_RTMP_PUBLISHER_CLOCK_H_
#define ZORVIK_RTMP_PUBLISHER_CLOCK_H_

#include <cstdint>

#include "zorvik/foundation/high_res_clock.h"

namespace zorvik {

class IPublisherClock : public IPacingClock {
 public:
  virtual uint32_t NowMs() = 0;

 protected:
  ~IPublisherClock() = default;
};

// GetHighResClock, the monotonic millisecond tick and SleepEX.
IPublisherClock* PublisherKernelClock();

}  // namespace zorvik

#endif  // ZORVIK_RTMP_PUBLISHER_CLOCK_H_
