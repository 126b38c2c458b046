#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "vx_utility/event.h"
#include "vx_utility/task_handler.h"

namespace vx_utility {
namespace {

class CountingObserver : public TaskHandlerObserver {
 public:
  void OnTaskExecuted(unsigned int /*task_id*/, bool result) override {
    if (result) ++succeeded;
  }
  int succeeded = 0;  // handler thread only
};

// Several threads post numbered tasks at once, more than the queue holds;
// each must run exactly once and in its poster's order.
TEST(TaskHandlerConcurrency, EveryTaskRunsOnceInPerProducerOrder) {
  constexpr int kProducers = 6;
  constexpr int kTasksPerProducer = 3000;
  TaskHandler handler;
  CountingObserver observer;
  ASSERT_TRUE(handler.Initialize(&observer, 1));

  // Written by the handler thread only.
  std::vector<std::vector<int>> runs(kProducers);
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&handler, &runs, p] {
      for (int i = 0; i < kTasksPerProducer; ++i) {
        TaskHandler::task t(static_cast<unsigned int>(p), [&runs, p, i] {
          runs[p].push_back(i);
          return true;
        });
        ASSERT_TRUE(handler.PushTask(t));
      }
    });
  }
  for (auto& t : producers) t.join();
  ASSERT_TRUE(handler.WaitAllTasksDoneAndFinalize());

  EXPECT_EQ(observer.succeeded, kProducers * kTasksPerProducer);
  for (int p = 0; p < kProducers; ++p) {
    ASSERT_EQ(runs[p].size(), static_cast<size_t>(kTasksPerProducer));
    for (int i = 0; i < kTasksPerProducer; ++i) ASSERT_EQ(runs[p][i], i);
  }
}

// Posting while the handler is finalized must neither crash nor run a task
// after Finalize returned; refused tasks stay with their posters.
TEST(TaskHandlerConcurrency, PostingRacesFinalize) {
  TaskHandler handler;
  ASSERT_TRUE(handler.Initialize(nullptr, 1));
  std::atomic<bool> finalized{false};
  std::atomic<int> ran_after_finalize{0};
  std::atomic<bool> go{true};
  std::vector<std::thread> producers;
  for (int p = 0; p < 4; ++p) {
    producers.emplace_back([&] {
      while (go.load()) {
        TaskHandler::task t(0, [&] {
          if (finalized.load()) ran_after_finalize.fetch_add(1);
          return true;
        });
        if (!handler.PushTask(t)) {
          EXPECT_TRUE(static_cast<bool>(t.second));
          Thread::TryYield();
        }
      }
    });
  }
  Thread::Sleep(5);
  handler.Finalize();
  finalized.store(true);
  Thread::Sleep(2);
  go.store(false);
  for (auto& t : producers) t.join();
  EXPECT_EQ(ran_after_finalize.load(), 0);
}

// A poll interval far beyond the bounds below: a handler that slept it
// between looks at an empty queue would miss them.
constexpr unsigned int kLongPollMs = 60000;
constexpr int kBoundMs = 60000;

bool RunAndWait(TaskHandler& handler) {
  Event done(false, false);
  TaskHandler::task t(1, [&done] {
    done.Set();
    return true;
  });
  return handler.PushTask(t) && done.Wait(kBoundMs);
}

// An idle handler sleeps until a task is posted, not until a poll comes
// round: each task posted after the previous one ran starts at once.
TEST(TaskHandlerConcurrency, PostedTaskWakesAnIdleHandler) {
  TaskHandler handler;
  ASSERT_TRUE(handler.Initialize(nullptr, kLongPollMs));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(RunAndWait(handler)) << "task " << i;
  handler.Finalize();
}

// Stopping an idle handler wakes its thread instead of waiting out a poll.
TEST(TaskHandlerConcurrency, FinalizeWakesAnIdleHandler) {
  TaskHandler handler;
  ASSERT_TRUE(handler.Initialize(nullptr, kLongPollMs));
  ASSERT_TRUE(RunAndWait(handler));
  auto finalized = std::async(std::launch::async, [&handler] { return handler.Finalize(); });
  ASSERT_EQ(finalized.wait_for(std::chrono::milliseconds(kBoundMs)), std::future_status::ready);
  EXPECT_TRUE(finalized.get());
  // The handler starts again after a stop.
  ASSERT_TRUE(handler.Initialize(nullptr, kLongPollMs));
  EXPECT_TRUE(RunAndWait(handler));
}

// A batching handler holds a woken batch back for its delay, but Hurry and
// Finalize cut the delay short.
TEST(TaskHandlerConcurrency, HurryAndFinalizeEndABatchDelay) {
  TaskHandler handler;
  handler.SetBatchDelay(kLongPollMs);
  ASSERT_TRUE(handler.Initialize(nullptr, 1));
  Event done(false, false);
  TaskHandler::task t(1, [&done] {
    done.Set();
    return true;
  });
  ASSERT_TRUE(handler.PushTask(t));
  handler.Hurry();
  ASSERT_TRUE(done.Wait(kBoundMs));

  TaskHandler::task held(2, [] { return true; });
  ASSERT_TRUE(handler.PushTask(held));
  auto finalized = std::async(std::launch::async, [&handler] { return handler.Finalize(); });
  ASSERT_EQ(finalized.wait_for(std::chrono::milliseconds(kBoundMs)), std::future_status::ready);
  EXPECT_TRUE(finalized.get());
}

// Posts a task, ends the batch delay and waits for the task to run.
bool RunHurried(TaskHandler& handler) {
  Event done(false, false);
  TaskHandler::task t(1, [&done] {
    done.Set();
    return true;
  });
  if (!handler.PushTask(t)) return false;
  handler.Hurry();
  return done.Wait(kBoundMs);
}

// A batching handler whose last batch had tasks sleeps out the delay with
// no ear for posts; Hurry and Finalize still end that sleep.
TEST(TaskHandlerConcurrency, HurryAndFinalizeEndTheSleepBetweenBatches) {
  TaskHandler handler;
  handler.SetBatchDelay(kLongPollMs);
  ASSERT_TRUE(handler.Initialize(nullptr, 1));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(RunHurried(handler)) << "batch " << i;
  auto finalized = std::async(std::launch::async, [&handler] { return handler.Finalize(); });
  ASSERT_EQ(finalized.wait_for(std::chrono::milliseconds(kBoundMs)), std::future_status::ready);
  EXPECT_TRUE(finalized.get());
}

// WaitAllTasksDoneAndFinalize runs what a batching handler holds back for
// its delay, without waiting the delay out.
TEST(TaskHandlerConcurrency, WaitAllTasksDoneEndsABatchDelay) {
  TaskHandler handler;
  handler.SetBatchDelay(kLongPollMs);
  ASSERT_TRUE(handler.Initialize(nullptr, 1));
  // The first batch is hurried; the handler then sleeps between batches.
  ASSERT_TRUE(RunHurried(handler));
  std::atomic<int> ran{0};
  for (int i = 0; i < 10; ++i) {
    TaskHandler::task t(0, [&] {
      ran.fetch_add(1);
      return true;
    });
    ASSERT_TRUE(handler.PushTask(t));
  }
  auto drained = std::async(std::launch::async, [&handler] { return handler.WaitAllTasksDoneAndFinalize(); });
  ASSERT_EQ(drained.wait_for(std::chrono::milliseconds(kBoundMs)), std::future_status::ready);
  EXPECT_TRUE(drained.get());
  EXPECT_EQ(ran.load(), 10);
}

// Producers post in bursts with pauses that let the handler fall asleep;
// no post may be left unseen in the queue.
void PostInBurstsAndPauses(TaskHandler& handler) {
  constexpr int kProducers = 4;
  constexpr int kRounds = 300;
  std::atomic<int> ran{0};
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&] {
      for (int round = 0; round < kRounds; ++round) {
        Event done(false, false);
        TaskHandler::task t(0, [&] {
          ran.fetch_add(1);
          done.Set();
          return true;
        });
        ASSERT_TRUE(handler.PushTask(t));
        ASSERT_TRUE(done.Wait(kBoundMs)) << "round " << round;
      }
    });
  }
  for (auto& t : producers) t.join();
  handler.Finalize();
  EXPECT_EQ(ran.load(), kProducers * kRounds);
}

TEST(TaskHandlerConcurrency, NoPostIsLostWhileTheHandlerFallsAsleep) {
  TaskHandler handler;
  ASSERT_TRUE(handler.Initialize(nullptr, kLongPollMs));
  PostInBurstsAndPauses(handler);
}

// The same while a batching handler moves between its sleep between
// batches, which posts do not end, and its sleep until a post.
TEST(TaskHandlerConcurrency, NoPostIsLostWhileABatchingHandlerFallsAsleep) {
  TaskHandler handler;
  handler.SetBatchDelay(1);
  ASSERT_TRUE(handler.Initialize(nullptr, kLongPollMs));
  PostInBurstsAndPauses(handler);
}

}  // namespace
}  // namespace vx_utility
