/*
 * Checks starting, stopping, restarting and naming a Thread, then the wake-up rules of Event and
 * LightEvent. The runnables note what they saw and signal an event, so a test can start a thread,
 * wait for the signal and look at the state before Stop joins. Event remembers a Set until a wait
 * uses it or Reset clears it, while a LightEvent notification reaches only those already waiting,
 * which is why its tests loop.
 */
#include "vx_utility/thread.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vx_utility/event.h"

namespace vx_utility {
namespace {

// Runs until asked to stop, counting its runs.
class LoopingRunnable : public Runnable {
 public:
  // The thread pointer and the run count are stored before the event is set, so a test woken by it
  // can read both.
  void Run(Thread* thread) override {
    seen_thread = thread;
    runs.fetch_add(1);
    started.Set();
    while (!stop.load()) Thread::Sleep(1);
  }
  // Nothing here clears the flag again, so a test must do so before it starts the same body a
  // second time.
  void Stop() override { stop.store(true); }

  std::atomic<bool> stop{false};
  std::atomic<int> runs{0};
  std::atomic<Thread*> seen_thread{nullptr};
  // Auto-reset: each wait uses up its signal, so the wait after a restart cannot be met by the
  // first run.
  Event started{false, false};
};

// Returns by itself after signalling.
class OneShotRunnable : public Runnable {
 public:
  void Run(Thread* /*thread*/) override {
    runs.fetch_add(1);
    // Signals while Run is still active, so IsRunning may stay true for a moment after a waiter
    // wakes.
    done.Set();
  }
  void Stop() override { stops.fetch_add(1); }

  std::atomic<int> runs{0};
  std::atomic<int> stops{0};
  Event done{false, false};
};

TEST(ThreadTest, StartRunsBodyAndStopJoins) {
  LoopingRunnable body;  // outlives the thread that runs it
  Thread thread;
  EXPECT_FALSE(thread.IsRunning());
  thread.Stop();  // idle: returns at once

  ASSERT_TRUE(thread.Start(&body));
  ASSERT_TRUE(body.started.Wait(5000));
  EXPECT_TRUE(thread.IsRunning());
  EXPECT_EQ(body.seen_thread.load(), &thread);
  // The refused call must not disturb the active run, hence the run count of 1 below.
  EXPECT_FALSE(thread.Start(&body));  // already running
  EXPECT_TRUE(thread.IsRunning());
  EXPECT_EQ(body.runs.load(), 1);

  thread.Stop();
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_TRUE(body.stop.load());

  // Without this the second run would leave its loop at once on the flag left by the first Stop.
  body.stop.store(false);
  ASSERT_TRUE(thread.Start(&body));
  ASSERT_TRUE(body.started.Wait(5000));
  // The second run is ended by the Thread destructor, which stops and joins. Locals are destroyed
  // in reverse order, so the body is still alive at that point.
  EXPECT_EQ(body.runs.load(), 2);
}

TEST(ThreadTest, BodyThatReturnsClearsRunningAndAllowsRestart) {
  OneShotRunnable body;
  Thread thread;
  ASSERT_TRUE(thread.Start(&body));
  ASSERT_TRUE(body.done.Wait(5000));
  while (thread.IsRunning()) Thread::Sleep(1);

  // The ended thread is joined by the next Start.
  ASSERT_TRUE(thread.Start(&body));
  ASSERT_TRUE(body.done.Wait(5000));
  thread.Stop();
  EXPECT_EQ(body.runs.load(), 2);
  EXPECT_FALSE(thread.IsRunning());
}

TEST(ThreadTest, StartRefusesNullRunnable) {
  Thread thread;
  EXPECT_FALSE(thread.Start(nullptr));
  EXPECT_FALSE(thread.IsRunning());
}

TEST(ThreadTest, CurrentThreadIdIsStablePerThread) {
  const uint32_t mine = Thread::CurrentThreadId();
  EXPECT_EQ(Thread::CurrentThreadId(), mine);
  // Starts equal to this thread's id, so the comparison fails if the other thread stores nothing.
  uint32_t other = mine;
  std::thread t([&other] { other = Thread::CurrentThreadId(); });
  t.join();
  EXPECT_NE(other, mine);
  Thread::Sleep(0);
  Thread::TryYield();
}

// Reads the name the system gives its own thread.
class NameReadingRunnable : public Runnable {
 public:
  void Run(Thread* /*thread*/) override {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    seen = name;
  }
  void Stop() override {}
  std::string seen;  // read after the join
};

// The first name has 14 characters and fits; the second has 16 and loses its last one in the
// system, while name() still returns it whole.
TEST(ThreadTest, NamesTheSystemThreadCutToFifteenCharacters) {
  const struct {
    const char* given;
    const char* expected;
  } cases[] = {{"RTPPacedSender", "RTPPacedSender"}, {"AudioRemoteTrack", "AudioRemoteTrac"}};
  for (const auto& c : cases) {
    Thread thread;
    // Must come before Start, since the new thread applies the name to itself just before it calls
    // Run.
    thread.SetName(c.given);
    NameReadingRunnable body;
    ASSERT_TRUE(thread.Start(&body));
    // The join makes the plain string in the body readable from here.
    thread.Stop();
    EXPECT_EQ(body.seen, c.expected);
    EXPECT_EQ(thread.name(), c.given);
  }
}

TEST(EventTest, WaitUntilEndsAtItsDeadlineOrAtASet) {
  using Clock = std::chrono::steady_clock;
  Event event(false, false);
  EXPECT_FALSE(event.WaitUntil(Clock::now() - std::chrono::seconds(1)));
  event.Set();
  // A signal already set wins over a deadline that has passed.
  EXPECT_TRUE(event.WaitUntil(Clock::now() - std::chrono::seconds(1)));
  EXPECT_FALSE(event.WaitUntil(Clock::now()));  // consumed

  const auto start = Clock::now();
  EXPECT_FALSE(event.WaitUntil(start + std::chrono::milliseconds(20)));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(20));

  std::atomic<bool> woken{false};
  // Either order works: a Set that comes before the wait is kept for it. The distant deadline
  // means that a true result comes from the signal.
  std::thread waiter([&] { woken.store(event.WaitUntil(Clock::now() + std::chrono::hours(1))); });
  event.Set();
  waiter.join();
  EXPECT_TRUE(woken.load());
}

TEST(EventTest, AutoResetReleasesOneWaitPerSet) {
  Event event(false, false);
  EXPECT_FALSE(event.Wait(0));
  event.Set();
  EXPECT_TRUE(event.Wait(0));
  EXPECT_FALSE(event.Wait(0));  // consumed

  // The second argument is the initial state. The wait of -1 has no limit, so it returns only
  // because the event starts out set.
  Event initially(false, true);
  EXPECT_TRUE(initially.Wait(-1));
  EXPECT_FALSE(initially.Wait(1));
}

// The event stays set after releasing a waiter, so threads that reach their wait only after the
// Set get through as well, and no start-up handshake is needed.
TEST(EventTest, ManualResetReleasesEveryWaiterUntilReset) {
  Event event(true, false);
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      if (event.Wait(-1)) released.fetch_add(1);
    });
  }
  event.Set();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(released.load(), 3);
  EXPECT_TRUE(event.Wait(0));
  event.Reset();
  EXPECT_FALSE(event.Wait(0));
}

TEST(EventTest, SetWakesABlockedAutoResetWaiterOnce) {
  Event event(false, false);
  std::atomic<int> released{0};
  std::thread waiter([&] {
    if (event.Wait(-1)) released.fetch_add(1);
  });
  event.Set();
  waiter.join();
  EXPECT_EQ(released.load(), 1);
  // The waiter used up the only signal, so nothing is left for a second wait.
  EXPECT_FALSE(event.Wait(0));
}

TEST(LightEventTest, WaitReportsTimeout) {
  LightEvent event;
  bool timed_out = false;
  event.Wait(1, timed_out);
  // A wait may end spuriously; with nobody notifying it almost always times
  // out, and it must never claim a notification it cannot have had.
  for (int i = 0; i < 100 && !timed_out; ++i) event.Wait(1, timed_out);
  EXPECT_TRUE(timed_out);
  // Notifying with nobody waiting has no effect and must simply return.
  event.NotifyOne();
  event.NotifyAll();
}

TEST(LightEventTest, NotifyWakesAnUnlimitedWaiter) {
  LightEvent event;
  std::atomic<bool> woken{false};
  std::thread waiter([&] {
    // Starts as true so that a write by the unlimited wait would be noticed.
    bool timed_out = true;
    event.Wait(-1, timed_out);
    EXPECT_TRUE(timed_out);  // untouched by an unlimited wait
    woken.store(true);
  });
  // The notification may come before the wait starts and be lost: repeat.
  while (!woken.load()) {
    event.NotifyAll();
    Thread::Sleep(1);
  }
  waiter.join();
}

}  // namespace
}  // namespace vx_utility
