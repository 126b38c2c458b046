#include "vxrtc/network/rtp_rtcp/sound_line_acks.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace vxrtc {
namespace {

constexpr int64_t kMs = 1000;

// One assistant line carrying a sound packet every 10 ms, which the relay
// reports every 100 ms (its newest) once `delay` has passed since it was
// sent; from `stall_at` on, for `stall` ms, the path delivers nothing and
// then all it held at once, as TCP does after a retransmission. Whether
// the line was ever judged unfit for sound, and ever stalled.
struct Judged {
  bool refused = false, stalled = false;
};

Judged Judge(int64_t delay_ms, int64_t stall_at_ms, int64_t stall_ms) {
  SoundLineAcks acks;
  acks.Resize(2);
  int64_t first = 0;  // index in the line's list of the record sent first
  Judged judged;
  for (int64_t now = 0; now <= stall_at_ms + stall_ms + 2000; now += 10) {
    if (!acks.TakesSound(1, false, now * kMs)) judged.refused = true;
    if (acks.Stalled(1, now * kMs)) judged.stalled = true;
    acks.OnSent(1, now * kMs);
    if (now % 100 != 0) continue;
    // The newest record sent at least `delay` ago and not held by the stall.
    int64_t newest_ms = now - delay_ms;
    if (now - delay_ms >= stall_at_ms && now < stall_at_ms + stall_ms + delay_ms) newest_ms = stall_at_ms - 10;
    if (newest_ms < 0) continue;
    const int64_t newest = newest_ms / 10;  // its number: one every 10 ms from 0
    acks.OnAcknowledged(1, static_cast<size_t>(newest - first), now * kMs);
    first = newest;
  }
  return judged;
}

TEST(SoundLineAcksTest, ALagLongerThanTheSlackMovesTheSoundAndOnlyASecondsStallIsStalled) {
  struct Case {
    const char* what;
    int64_t delay_ms, stall_ms;
    bool refused, stalled;
  } cases[] = {
      {"no stall", 300, 0, false, false},
      {"a near link's fast retransmission", 20, 60, false, false},
      // A lost segment that waits for the retransmission timer holds the
      // line one more round trip and the timer's 200-ms floor, longer than
      // the slack: the sound goes to a line that does not wait that long,
      // yet the line is not stalled.
      {"a loss on a near link", 20, 220, true, false},
      {"a loss on a 300-ms round trip", 300, 500, true, false},
      {"a line that gets no turn for 1.5 s", 300, 1500, true, true},
      {"a near line that gets no turn for 1.5 s", 20, 1500, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Judged judged = Judge(c.delay_ms, 8000, c.stall_ms);
    EXPECT_EQ(c.refused, judged.refused);
    EXPECT_EQ(c.stalled, judged.stalled);
  }
}

}  // namespace
}  // namespace vxrtc
