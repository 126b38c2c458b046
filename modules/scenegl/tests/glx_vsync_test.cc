// The display link: a ticking thread at the display's refresh rate that
// ends waits for the next refresh, each bounded by a tenth of a second.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "modules/scenegl/platform/vsync.h"

namespace scenegl_testing {
namespace {

TEST(DisplayLink, WaitsEndAtTicksOrAfterATenthOfASecond) {
  scenegl::vSync sync;
  // Never linked: no condition, so nothing to wait for.
  sync.waitForVsync(5);
  sync.sync();
  EXPECT_EQ(0.0, sync.getTime());
  EXPECT_EQ(0.0, sync.refreshRate());

  sync.link(nullptr);
  EXPECT_GT(sync.refreshRate(), 0.0);
  // A hang guard far above a loaded machine's first tick.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (sync.getTime() == 0.0 && std::chrono::steady_clock::now() < deadline) sync.waitForVsync(0);
  EXPECT_GT(sync.getTime(), 0.0) << "the link ticks";

  // Stopped: count + 1 waits of 0.1 s each.
  sync.stop();
  for (int count : {0, 1, 2}) {
    const auto start = std::chrono::steady_clock::now();
    sync.waitForVsync(count);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100 * (count + 1))) << count;
  }
  // A refresh ends the wait that is under way: one tick for count 0 and two
  // for count 1, signalled here until the waiter returns.
  for (int count : {0, 1}) {
    std::atomic<bool> done{false};
    std::thread waiter([&] {
      sync.waitForVsync(count);
      done = true;
    });
    while (!done) sync.sync();
    waiter.join();
  }
}

}  // namespace
}  // namespace scenegl_testing
