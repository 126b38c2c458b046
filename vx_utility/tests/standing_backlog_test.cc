#include "vx_utility/standing_backlog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <vector>

namespace vx_utility {
namespace {

// A queue fed two entries every second tick and drained by one each tick,
// with `burst` extra entries arriving at tick `at`; returns the depth left
// after each tick's take, drops applied.
std::vector<size_t> Simulate(StandingBacklog* backlog, int ticks, int at, size_t burst) {
  std::vector<size_t> depths;
  size_t depth = 0;
  for (int tick = 0; tick < ticks; ++tick) {
    if (tick % 2 == 0) depth += 2;
    if (tick == at) depth += burst;
    if (depth > 0) --depth;
    depth -= std::min(depth, backlog->OnTake(depth));
    depths.push_back(depth);
  }
  return depths;
}

TEST(StandingBacklogTest, BurstDrainsBackToTargetWithinTwoWindows) {
  struct Case {
    size_t target;
    uint32_t window;
    size_t burst;
  };
  for (const Case& c : {Case{3, 20, 30}, Case{3, 20, 500}, Case{2, 50, 9}, Case{0, 10, 100}}) {
    SCOPED_TRACE(testing::Message() << "target " << c.target << " window " << c.window << " burst " << c.burst);
    StandingBacklog backlog(c.target, c.window, 1000);
    const int at = 5 * static_cast<int>(c.window);
    const std::vector<size_t> depths = Simulate(&backlog, 12 * static_cast<int>(c.window), at, c.burst);
    // Steady input stands at its own cover (1 after a take) before the burst.
    for (int t = 0; t < at; ++t) EXPECT_LE(depths[t], 1u) << t;
    for (size_t t = at + 2 * c.window; t < depths.size(); ++t) EXPECT_LE(depths[t], c.target + 1) << t;
    EXPECT_GE(backlog.total_dropped() + c.target + 1, c.burst);
    EXPECT_LE(backlog.total_dropped(), c.burst);
  }
}

TEST(StandingBacklogTest, JitterThatEmptiesTheQueueIsNeverDropped) {
  StandingBacklog backlog(2, 20, 1000);
  // Ten entries at once every ten ticks: the queue runs dry before each.
  size_t depth = 0;
  for (int tick = 0; tick < 1000; ++tick) {
    if (tick % 10 == 0) depth += 10;
    --depth;
    EXPECT_EQ(0u, backlog.OnTake(depth)) << tick;
  }
  EXPECT_EQ(0u, backlog.total_dropped());
}

TEST(StandingBacklogTest, AtMostOneReportPerPeriodAndNoDropUnreported) {
  // A drop of 3 at the end of every window of 20 takes; a line per 100
  // takes at most.
  StandingBacklog backlog(0, 20, 100);
  uint64_t reported = 0;
  std::vector<int> lines;
  for (int take = 1; take <= 300; ++take) {
    backlog.OnTake(3);
    uint64_t dropped = 0;
    if (backlog.ReportDue(&dropped)) {
      lines.push_back(take);
      reported += dropped;
    }
  }
  EXPECT_EQ(std::vector<int>({20, 120, 220}), lines);
  EXPECT_EQ(45u, backlog.total_dropped());
  // The drops after the last line wait for the next one.
  EXPECT_EQ(backlog.total_dropped() - 12, reported);
  for (int take = 0; take < 100; ++take) backlog.OnTake(0);
  uint64_t dropped = 0;
  EXPECT_TRUE(backlog.ReportDue(&dropped));
  EXPECT_EQ(12u, dropped);
  EXPECT_FALSE(backlog.ReportDue(&dropped));
}

TEST(StandingBacklogTest, TrimAfterTakeDropsTheOldest) {
  StandingBacklog backlog(1, 2, 100);
  std::deque<int> queue = {1, 2, 3, 4, 5};
  queue.pop_front();
  EXPECT_EQ(0u, backlog.TrimAfterTake(&queue));
  queue.pop_front();
  // The least depth of the window was 3: two of them stood beyond the target.
  EXPECT_EQ(2u, backlog.TrimAfterTake(&queue));
  EXPECT_EQ(std::deque<int>({5}), queue);
}

}  // namespace
}  // namespace vx_utility
