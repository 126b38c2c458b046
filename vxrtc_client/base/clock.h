#ifndef VXRTC_CLIENT_BASE_CLOCK_H_
#define VXRTC_CLIENT_BASE_CLOCK_H_

#include <cstdint>

namespace vxrtc_client {

// Nanoseconds of the monotonic clock; readings never decrease, on any
// thread.
uint64_t getTick();

// getTick() / 1000000, truncated: the stamp of captured and decoded
// pictures and of encoded microphone frames.
int64_t MillisecondTimestamp();

}  // namespace vxrtc_client

#endif  // VXRTC_CLIENT_BASE_CLOCK_H_
