#include "vx_utility/paced_arrival.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace vx_utility {
namespace {

constexpr int64_t kMs = 1000;
constexpr size_t kWindow = 20;

// Units 10 ms apart in media time, each arriving `delay(i)` after it, from
// a media clock 5 s ahead of the arrival clock; what Add gave less each
// unit's media time.
std::vector<int64_t> PacedDelays(const std::function<int64_t(int)>& delay, int units) {
  PacedArrival paced(kWindow);
  std::vector<int64_t> out;
  for (int i = 0; i < units; ++i) {
    const int64_t media = 5000 * kMs + i * 10 * kMs;
    out.push_back(paced.Add(media - 5000 * kMs + delay(i), media) - media + 5000 * kMs);
  }
  return out;
}

TEST(PacedArrivalTest, TheWaysJitterDropsOutAndLastingChangesAreFollowed) {
  struct Case {
    const char* name;
    std::function<int64_t(int)> delay;
    // What each unit is taken to have been delayed by.
    std::function<int64_t(int)> paced;
  };
  const Case cases[] = {
      // 5 ms and up to 10 more of jitter, the quickest once in 11 units.
      {"jitter", [](int i) { return 5 * kMs + (i * 7 % 11) * kMs; },
       [](int) { return 5 * kMs; }},
      // 25 ms from unit 30 on: the last quick unit holds while it is among
      // the last kWindow.
      {"slower",
       [](int i) { return (i < 30 ? 5 : 25) * kMs; },
       [](int i) { return (i < 29 + static_cast<int>(kWindow) ? 5 : 25) * kMs; }},
      // Quicker from unit 30 on: at once.
      {"quicker", [](int i) { return (i < 30 ? 25 : 5) * kMs; }, [](int i) { return (i < 30 ? 25 : 5) * kMs; }},
      // A stall of the way (or a media clock that stood) beyond any jitter:
      // from the unit it shows in.
      {"stall",
       [](int i) { return (i < 30 ? 5 * kMs : 5 * kMs + PacedArrival::kRestartUs + 1); },
       [](int i) { return (i < 30 ? 5 * kMs : 5 * kMs + PacedArrival::kRestartUs + 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<int64_t> got = PacedDelays(c.delay, 60);
    for (int i = 0; i < 60; ++i) EXPECT_EQ(c.paced(i), got[static_cast<size_t>(i)]) << "unit " << i;
  }
}

TEST(PacedArrivalTest, ClearForgetsTheLeast) {
  PacedArrival paced(kWindow);
  EXPECT_TRUE(paced.empty());
  EXPECT_EQ(1000, paced.Add(1000, 0));
  EXPECT_EQ(1010, paced.Add(2000, 10));  // late: taken at the stream's pace
  paced.Clear();
  EXPECT_TRUE(paced.empty());
  EXPECT_EQ(2020, paced.Add(2020, 20));
}

}  // namespace
}  // namespace vx_utility
