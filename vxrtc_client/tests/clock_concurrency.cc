#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "vxrtc_client/base/clock.h"

namespace vxrtc_client {
namespace {

TEST(ClockConcurrencyTest, TickNeverDecreasesAcrossAMillionCallsOnFourThreads) {
  constexpr int kThreads = 4;
  constexpr int kCallsPerThread = 250000;
  std::vector<uint64_t> last(kThreads, 0);
  std::vector<int> decreases(kThreads, 0);
  const uint64_t start = getTick();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      uint64_t previous = getTick();
      for (int i = 0; i < kCallsPerThread; ++i) {
        const uint64_t now = getTick();
        if (now < previous) ++decreases[t];
        previous = now;
      }
      last[t] = previous;
    });
  }
  for (std::thread& thread : threads) thread.join();
  const uint64_t end = getTick();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(0, decreases[t]);
    // Every reading lies between the ones taken before and after.
    EXPECT_LE(start, last[t]);
    EXPECT_GE(end, last[t]);
  }
}

}  // namespace
}  // namespace vxrtc_client
