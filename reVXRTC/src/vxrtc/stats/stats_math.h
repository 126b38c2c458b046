#ifndef VXRTC_STATS_STATS_MATH_H_
#define VXRTC_STATS_STATS_MATH_H_

#include <cstdint>
#include <vector>

namespace vxrtc {

// Integer figures of the statistics document; a duration of 0 counts as 1 ms
// and the products are kept to 32 bits, as the document has always shown them.

// kbit/s of `bytes` over `duration_ms`.
uint32_t CalculateKbitrate(uint64_t bytes, int64_t duration_ms);
// Frames (or packets) per second of `count` over `duration_ms`.
uint32_t CalculateFrameRate(uint32_t count, int64_t duration_ms);
// Mean and population standard deviation, both truncated; 0 and 0 for no
// samples. Always true.
bool CalculateAvgAndSd(const std::vector<int64_t>& samples, uint32_t* average,
                       int32_t* standard_deviation);

}  // namespace vxrtc

#endif  // VXRTC_STATS_STATS_MATH_H_
