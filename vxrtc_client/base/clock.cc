#include "vxrtc_client/base/clock.h"

#include <time.h>

namespace vxrtc_client {

uint64_t getTick() {
  // The monotonic clock counts nanoseconds already; no time base to ask for.
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000ull +
         static_cast<uint64_t>(now.tv_nsec);
}

int64_t MillisecondTimestamp() {
  return static_cast<int64_t>(getTick() / 1000000ull);
}

}  // namespace vxrtc_client
