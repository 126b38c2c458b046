/*
 * Checks the bounded queue's order, its refusals when full or empty, its capacity rounding and its
 * counter wrap. All calls come from one thread, so each result can be predicted exactly.
 */
#include "vx_utility/mpmc_bounded_queue.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace vx_utility {
namespace {

TEST(MpmcBoundedQueueTest, FillsToCapacityAndKeepsOrder) {
  mpmc_bounded_queue<int> queue(4);
  EXPECT_EQ(queue.capacity(), 4u);
  int out = -1;
  EXPECT_FALSE(queue.dequeue(out));
  // int(i) hands over a temporary, so the loop counter is never the object moved from.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(queue.enqueue(int(i)));
  EXPECT_EQ(queue.size(), 4u);
  EXPECT_FALSE(queue.enqueue(4));
  ASSERT_TRUE(queue.dequeue(out));
  EXPECT_EQ(out, 0);
  // Taking one item frees one place. Reading 1 to 4 afterwards shows that order survives the reuse
  // of a cell.
  EXPECT_TRUE(queue.enqueue(4));
  for (int expected = 1; expected <= 4; ++expected) {
    ASSERT_TRUE(queue.dequeue(out));
    EXPECT_EQ(out, expected);
  }
  EXPECT_FALSE(queue.dequeue(out));
  EXPECT_TRUE(queue.empty());
}

// A move-only type shows who owns the item: an accepted pointer becomes null, while a refused one
// is untouched and can be offered again.
TEST(MpmcBoundedQueueTest, MovesOnlyOnSuccess) {
  mpmc_bounded_queue<std::unique_ptr<std::string>> queue(2);
  auto a = std::make_unique<std::string>("a");
  auto b = std::make_unique<std::string>("b");
  auto c = std::make_unique<std::string>("c");
  EXPECT_TRUE(queue.enqueue(std::move(a)));
  EXPECT_TRUE(queue.enqueue(std::move(b)));
  EXPECT_FALSE(queue.enqueue(std::move(c)));
  EXPECT_EQ(a, nullptr);
  ASSERT_NE(c, nullptr);  // refused: still the caller's
  EXPECT_EQ(*c, "c");
  std::unique_ptr<std::string> out;
  ASSERT_TRUE(queue.dequeue(out));
  EXPECT_EQ(*out, "a");
}

// Two is the smallest capacity, and an exact power of two stays as it is.
TEST(MpmcBoundedQueueTest, RoundsCapacityUpToAPowerOfTwo) {
  EXPECT_EQ(mpmc_bounded_queue<int>(0).capacity(), 2u);
  EXPECT_EQ(mpmc_bounded_queue<int>(1).capacity(), 2u);
  EXPECT_EQ(mpmc_bounded_queue<int>(5).capacity(), 8u);
  EXPECT_EQ(mpmc_bounded_queue<int>(4096).capacity(), 4096u);
}

TEST(MpmcBoundedQueueTest, CountersWrapAround32Bits) {
  // Start 3 items short of the wrap and run the counters well past it,
  // through full and empty states on both sides of it.
  for (uint32_t start : {0xFFFFFFFDu, 0xFFFFFFFFu, 0u, 0x7FFFFFFEu}) {
    SCOPED_TRACE(start);
    // From 0xFFFFFFFD, the first four items take positions FD, FE, FF and 0, so the very first
    // fill crosses the wrap.
    mpmc_bounded_queue<uint32_t> queue(4, start);
    uint32_t next_in = 0;
    uint32_t next_out = 0;
    // The rounds take 1, 2, 3, 4, 1, 2, 3, 4, 1 and 2 items, 23 in all. Of the 25 put in, 2 remain
    // for the final drain.
    for (int round = 0; round < 10; ++round) {
      while (queue.enqueue(uint32_t(next_in))) ++next_in;
      EXPECT_EQ(queue.size(), 4u);
      uint32_t out = 0;
      // Take a varying number so positions drift across cells.
      for (int k = 0; k <= round % 4; ++k) {
        ASSERT_TRUE(queue.dequeue(out));
        EXPECT_EQ(out, next_out++);
      }
    }
    uint32_t out = 0;
    while (queue.dequeue(out)) EXPECT_EQ(out, next_out++);
    EXPECT_EQ(next_out, next_in);
    EXPECT_TRUE(queue.empty());
  }
}

}  // namespace
}  // namespace vx_utility
