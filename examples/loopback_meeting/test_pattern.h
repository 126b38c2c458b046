// The picture every demo camera shows: a moving diagonal ramp with a moving
// box and, across the top, the frame number as 32 black or white blocks
// (16 bits of the number, then their complement), so a receiver can tell
// which sent picture a decoded one is.
#ifndef EXAMPLES_LOOPBACK_MEETING_TEST_PATTERN_H_
#define EXAMPLES_LOOPBACK_MEETING_TEST_PATTERN_H_

#include <cstdint>
#include <vector>

namespace loopback_meeting {

struct I420Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> y, u, v;
};

I420Picture PaintPattern(int width, int height, uint32_t n);
// The 16-bit frame number a luma plane carries, or -1 when the code does
// not check out (a picture damaged or not from the pattern).
int ReadFrameNumber(const uint8_t* y, int stride, int width, int height);

}  // namespace loopback_meeting

#endif  // EXAMPLES_LOOPBACK_MEETING_TEST_PATTERN_H_
