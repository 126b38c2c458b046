/*
 * Checks which tasks a handler accepts, the order it runs them in and what becomes of their
 * closures. Tasks are pairs of an id and a closure; the queue tests post them and then finalize
 * the handler, which ends its thread. Plain vectors filled on that thread are read only after
 * this, while values watched during a run are atomic.
 */
#include "vx_utility/task_handler.h"

#include <atomic>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace vx_utility {
namespace {

class RecordingObserver : public TaskHandlerObserver {
 public:
  // Called on the handler thread only; read after the handler is finalized.
  void OnTaskExecuted(unsigned int task_id, bool result) override {
    // Failed tasks are recorded too, so the list shows both the order and the outcome.
    calls.emplace_back(task_id, result);
  }
  std::vector<std::pair<unsigned int, bool>> calls;
};

// The same task is offered before the first start and after a stop. Both refusals must leave its
// closure in place, so that the caller can retry it.
TEST(TaskHandlerTest, RefusesTasksWhenNotInitialized) {
  TaskHandler handler;
  bool ran = false;
  TaskHandler::task t(1, [&ran] { return ran = true; });
  EXPECT_FALSE(handler.PushTask(t));
  EXPECT_TRUE(static_cast<bool>(t.second));  // still the caller's

  ASSERT_TRUE(handler.Initialize(nullptr, 1));
  EXPECT_TRUE(handler.Finalize());
  EXPECT_FALSE(handler.PushTask(t));
  EXPECT_TRUE(static_cast<bool>(t.second));
  EXPECT_FALSE(ran);
}

TEST(TaskHandlerTest, WaitAllTasksDoneRunsEveryTaskInOrder) {
  TaskHandler handler;
  RecordingObserver observer;
  ASSERT_TRUE(handler.Initialize(&observer, 1));
  std::vector<int> order;  // touched by the handler thread only
  for (unsigned int i = 0; i < 100; ++i) {
    TaskHandler::task t(i, [&order, i] {
      order.push_back(static_cast<int>(i));
      // Mixes outcomes so that the observer must pass on the real result: ids 0 and 3 report
      // false, 1 and 2 report true.
      return i % 3 != 0;
    });
    ASSERT_TRUE(handler.PushTask(t));
    EXPECT_FALSE(static_cast<bool>(t.second));  // moved into the queue
  }
  EXPECT_TRUE(handler.WaitAllTasksDoneAndFinalize());
  ASSERT_EQ(order.size(), 100u);
  ASSERT_EQ(observer.calls.size(), 100u);
  for (unsigned int i = 0; i < 100; ++i) {
    EXPECT_EQ(order[i], static_cast<int>(i));
    EXPECT_EQ(observer.calls[i], std::make_pair(i, i % 3 != 0));
  }
}

TEST(TaskHandlerTest, FinalizeDiscardsQueuedTasksAfterTheRunningOne) {
  TaskHandler handler;
  ASSERT_TRUE(handler.Initialize(nullptr, 1));
  std::atomic<bool> blocker_started{false};
  std::atomic<bool> blocker_finished{false};
  // Holds the handler thread until Finalize asks it to stop, so the tasks
  // behind it are still queued when Finalize runs.
  TaskHandler::task blocker(0, [&] {
    // Tells the test that this task has left the queue; without it Finalize could discard the
    // blocker along with the rest.
    blocker_started.store(true);
    while (!handler.IsStopThread()) Thread::Sleep(1);
    blocker_finished.store(true);
    return true;
  });
  ASSERT_TRUE(handler.PushTask(blocker));
  while (!blocker_started.load()) Thread::Sleep(1);

  // The use count tells how many closures are alive: ten queued copies and this pointer make 11,
  // and the count falls back to 1 once the queue has destroyed them.
  auto captured = std::make_shared<int>(0);
  std::atomic<int> ran{0};
  for (unsigned int i = 1; i <= 10; ++i) {
    TaskHandler::task t(i, [captured, &ran] {
      ran.fetch_add(1);
      return true;
    });
    ASSERT_TRUE(handler.PushTask(t));
  }
  EXPECT_EQ(captured.use_count(), 11);
  // Raises the stop flag the blocker polls, then waits for that task to return. The flag is down
  // again afterwards, or the next run would stop at once.
  EXPECT_TRUE(handler.Finalize());
  EXPECT_TRUE(blocker_finished.load());  // the running task completed
  EXPECT_EQ(ran.load(), 0);
  EXPECT_EQ(captured.use_count(), 1);  // discarded closures are destroyed
  EXPECT_FALSE(handler.IsStopThread());

  // Usable again, with an empty queue.
  ASSERT_TRUE(handler.Initialize(nullptr, 1));
  TaskHandler::task again(1, [&ran] {
    ran.fetch_add(1);
    return true;
  });
  ASSERT_TRUE(handler.PushTask(again));
  handler.WaitAllTasksDoneAndFinalize();
  // The discarded tasks never counted, so 1 means that only the new task ran.
  EXPECT_EQ(ran.load(), 1);
}

// A null closure and one that throws both count as a false result. Neither may end the handler
// thread, which the third task proves by still running.
TEST(TaskHandlerTest, FailingTasksReachOnlyTheObserver) {
  TaskHandler handler;
  RecordingObserver observer;
  ASSERT_TRUE(handler.Initialize(&observer, 1));
  TaskHandler::task empty(1, nullptr);
  TaskHandler::task throws(2, []() -> bool { throw std::runtime_error("x"); });
  TaskHandler::task fine(3, [] { return true; });
  ASSERT_TRUE(handler.PushTask(empty));
  ASSERT_TRUE(handler.PushTask(throws));
  ASSERT_TRUE(handler.PushTask(fine));
  handler.WaitAllTasksDoneAndFinalize();
  const std::vector<std::pair<unsigned int, bool>> expected = {
      {1, false}, {2, false}, {3, true}};
  EXPECT_EQ(observer.calls, expected);
}

// Runs the closures on a handler that was never initialized: no queue or thread is involved, and
// the result goes straight to the caller.
TEST(TaskHandlerTest, ExecuteTaskReturnsTheClosureResult) {
  TaskHandler handler;
  TaskHandler::task yes(0, [] { return true; });
  TaskHandler::task no(0, [] { return false; });
  EXPECT_TRUE(handler.ExecuteTask(yes));
  EXPECT_FALSE(handler.ExecuteTask(no));
}

}  // namespace
}  // namespace vx_utility
