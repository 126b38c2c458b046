#include "vxrtc_client/base/serial_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace vxrtc_client {
namespace {

TEST(SerialQueueTest, RunsJobsInPostingOrderOnOneThreadOfItsOwn) {
  SerialQueue queue("test.queue");
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  for (int i = 0; i < 100; ++i)
    queue.Async([&order, &threads, i] {
      order.push_back(i);
      threads.push_back(std::this_thread::get_id());
    });
  queue.Drain();
  ASSERT_EQ(100u, order.size());
  for (int i = 0; i < 100; ++i) EXPECT_EQ(i, order[static_cast<size_t>(i)]);
  for (const auto& id : threads) EXPECT_EQ(threads[0], id);
  EXPECT_NE(std::this_thread::get_id(), threads[0]);
  EXPECT_EQ("test.queue", queue.label());
}

TEST(SerialQueueTest, SyncWaitsForTheJobAndRunsInlineOnTheQueueItself) {
  SerialQueue queue("test.queue");
  int value = 0;
  bool inner_ran = false;
  queue.Sync([&] {
    value = 1;
    EXPECT_TRUE(queue.IsCurrent());
    // A sync call from inside the queue would wait for itself.
    queue.Sync([&] { inner_ran = true; });
  });
  EXPECT_EQ(1, value);
  EXPECT_TRUE(inner_ran);
  EXPECT_FALSE(queue.IsCurrent());
}

TEST(SerialQueueTest, DestructionRunsTheJobsAlreadyPosted) {
  std::atomic<int> ran{0};
  {
    SerialQueue queue("test.queue");
    for (int i = 0; i < 50; ++i) queue.Async([&ran] { ++ran; });
  }
  EXPECT_EQ(50, ran.load());
}

TEST(SerialQueueTest, GlobalQueueSyncRunsOnTheCallersThread) {
  std::thread::id ran_on;
  SyncOnGlobalQueue([&ran_on] { ran_on = std::this_thread::get_id(); });
  EXPECT_EQ(std::this_thread::get_id(), ran_on);
}

}  // namespace
}  // namespace vxrtc_client
