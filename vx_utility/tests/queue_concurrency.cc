/*
 * Stresses a small queue with several threads pushing and one or more taking, then checks the
 * records on the main thread. Producers retry while the queue is full, and consumers loop until a
 * shared countdown of untaken items reaches zero. Each consumer writes just its own list, and the
 * lists are read only after every thread is joined, so they need no lock.
 */
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vx_utility/mpmc_bounded_queue.h"
#include "vx_utility/thread.h"

namespace vx_utility {
namespace {

constexpr uint32_t kProducerShift = 24;

// The index must stay below 2^24 or it would spill into the producer's bits; producer 3, index 5
// gives 0x03000005.
uint32_t Item(uint32_t producer, uint32_t index) {
  return (producer << kProducerShift) | index;
}

// Producers push numbered items through a small queue whose counters start
// just short of 2^32; consumers record what they take. Every item must come
// out exactly once, and each consumer must see each producer's items in the
// order they were pushed.
void RunProducersAndConsumers(int producers, int consumers, size_t capacity,
                              uint32_t items_per_producer) {
  // The counters pass 2^32 after 1001 pushes, early in a run of 80000 items.
  mpmc_bounded_queue<uint32_t> queue(capacity, 0xFFFFFFFFu - 1000u);
  std::vector<std::vector<uint32_t>> taken(consumers);
  std::atomic<uint32_t> remaining{producers * items_per_producer};
  std::vector<std::thread> threads;
  for (int p = 0; p < producers; ++p) {
    threads.emplace_back([&queue, p, items_per_producer] {
      for (uint32_t i = 0; i < items_per_producer; ++i) {
        while (!queue.enqueue(Item(static_cast<uint32_t>(p), i)))
          Thread::TryYield();
      }
    });
  }
  for (int c = 0; c < consumers; ++c) {
    threads.emplace_back([&queue, &remaining, &taken, c] {
      uint32_t item;
      while (remaining.load() > 0) {
        if (queue.dequeue(item)) {
          taken[c].push_back(item);
          // Counted down only after the item is recorded; an item lost in the queue would keep the
          // consumers looping.
          remaining.fetch_sub(1);
        } else {
          Thread::TryYield();
        }
      }
    });
  }
  for (auto& t : threads) t.join();

  std::vector<std::vector<int>> seen(producers,
                                     std::vector<int>(items_per_producer, 0));
  for (int c = 0; c < consumers; ++c) {
    // Starting at -1 lets index 0 pass the strict comparison, which is signed for that reason.
    std::vector<int64_t> last(producers, -1);
    for (uint32_t item : taken[c]) {
      const uint32_t p = item >> kProducerShift;
      const uint32_t i = item & ((1u << kProducerShift) - 1);
      ASSERT_LT(p, static_cast<uint32_t>(producers));
      ASSERT_LT(i, items_per_producer);
      ASSERT_GT(static_cast<int64_t>(i), last[p]) << "consumer " << c;
      last[p] = i;
      ++seen[p][i];
    }
  }
  for (int p = 0; p < producers; ++p) {
    for (uint32_t i = 0; i < items_per_producer; ++i) {
      ASSERT_EQ(seen[p][i], 1) << "producer " << p << " item " << i;
    }
  }
  uint32_t item;
  EXPECT_FALSE(queue.dequeue(item));
  EXPECT_EQ(queue.size(), 0u);
}

TEST(MpmcBoundedQueueConcurrency, ManyProducersOneConsumerAcrossTheWrap) {
  RunProducersAndConsumers(4, 1, 64, 20000);
}

TEST(MpmcBoundedQueueConcurrency, ManyProducersManyConsumersAcrossTheWrap) {
  RunProducersAndConsumers(4, 4, 16, 20000);
}

}  // namespace
}  // namespace vx_utility
