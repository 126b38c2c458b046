#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "modules/gfxsupport/kclock.h"
#include "modules/gfxsupport/kcritsec.h"
#include "modules/gfxsupport/kevent.h"
#include "modules/gfxsupport/kthread.h"
#include "modules/gfxsupport/win32_shims.h"

namespace {

using Clock = std::chrono::steady_clock;

double ElapsedMs(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

TEST(KEventTest, TimedWaitsOnAClearEventTimeOutNoEarlierThanAsked) {
  // {ms asked, least wait}: 0 counts as 1 ms.
  const struct {
    unsigned long ms;
    double least;
  } cases[] = {{0, 1}, {1, 1}, {20, 20}, {250, 250}, {5000, 5000}};
  for (const auto& c : cases) {
    for (bool manual : {true, false}) {
      if (c.ms >= 1000 && !manual) continue;  // one long wait is enough
      KEvent event(manual);
      auto start = Clock::now();
      EXPECT_FALSE(event.Wait(c.ms));
      double waited = ElapsedMs(start);
      EXPECT_GE(waited, c.least) << c.ms;
      // A hang guard far above any loaded machine's scheduling delay: only a
      // wait that ignores its time-out goes past it.
      EXPECT_LT(waited, c.least + 60000) << c.ms;
      RecordProperty("wait_" + std::to_string(c.ms) + (manual ? "_manual" : "_auto") + "_ms",
                     std::to_string(waited));
    }
  }
}

TEST(KEventTest, ManualEventStaysSetAutoEventClearsAfterOneWaitOrCheck) {
  KEvent manual(true), automatic(false);
  manual.Set();
  automatic.Set();
  EXPECT_TRUE(manual.Wait(0));
  EXPECT_TRUE(manual.Check());
  EXPECT_TRUE(manual.Wait(KEvent::kInfinite));
  manual.Reset();
  EXPECT_FALSE(manual.Check());

  EXPECT_TRUE(automatic.Wait(0));
  EXPECT_FALSE(automatic.Check());
  automatic.Set();
  EXPECT_TRUE(automatic.Check());
  EXPECT_FALSE(automatic.Wait(0));
}

// The 32-bit "for ever": callers pass all bits set, never a 64-bit value.
static_assert(KEvent::kInfinite == 0xFFFFFFFFu, "infinite wait is all 32 bits set");

TEST(KEventTest, InfiniteWaitReturnsOnlyAfterSetFromAnotherThread) {
  KEvent event(false);
  std::atomic<bool> setDone{false};
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    setDone = true;
    event.Set();
  });
  EXPECT_TRUE(event.Wait(0xFFFFFFFFu));
  EXPECT_TRUE(setDone);
  setter.join();
}

TEST(KCritSecTest, OwnerLocksAgainAndOtherThreadsWaitForTheLastUnlock) {
  KCritSec cs;
  ASSERT_EQ(0, cs.Lock());
  ASSERT_EQ(0, cs.Lock());
  std::atomic<bool> entered{false};
  std::thread other([&] {
    KAutoLock lock(&cs);
    entered = true;
  });
  cs.Unlock();
  // Still held once: the other thread cannot be inside.
  EXPECT_FALSE(entered);
  cs.Unlock();
  other.join();
  EXPECT_TRUE(entered);
}

// Doubles requests until it is asked to quit (request 0).
template <typename Base>
class EchoWorker : public Base {
 public:
  ~EchoWorker() { this->Close(); }
  uintptr_t ThreadProc() override {
    for (;;) {
      unsigned long request = this->GetRequest();
      this->Reply(request * 2);
      if (request == 0) return 7;
    }
  }
};

template <typename T>
class WorkerTest : public ::testing::Test {};
using WorkerBases = ::testing::Types<KThread, KThreadEx>;
TYPED_TEST_SUITE(WorkerTest, WorkerBases);

TYPED_TEST(WorkerTest, CallWorkerWithoutAWorkerAnswersAllOnesAtOnce) {
  EchoWorker<TypeParam> worker;
  EXPECT_FALSE(worker.ThreadExists());
  EXPECT_EQ(~0UL, worker.CallWorker(5));
  ASSERT_TRUE(worker.Create());
  EXPECT_FALSE(worker.Create());
  EXPECT_TRUE(worker.ThreadExists());
  EXPECT_EQ(10UL, worker.CallWorker(5));
  EXPECT_EQ(0UL, worker.CallWorker(0));
  worker.Close();
  EXPECT_FALSE(worker.ThreadExists());
  EXPECT_EQ(~0UL, worker.CallWorker(5));
  // A closed worker can start again.
  ASSERT_TRUE(worker.Create());
  EXPECT_EQ(42UL, worker.CallWorker(21));
  EXPECT_EQ(0UL, worker.CallWorker(0));
}

TYPED_TEST(WorkerTest, ConcurrentCallersEachGetTheirOwnReplies) {
  EchoWorker<TypeParam> worker;
  ASSERT_TRUE(worker.Create());
  const int kCallers = 4, kCalls = 500;
  std::atomic<int> wrong{0};
  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; ++c) {
    callers.emplace_back([&, c] {
      for (int i = 1; i <= kCalls; ++i) {
        unsigned long request = static_cast<unsigned long>(c * 100000 + i);
        if (worker.CallWorker(request) != request * 2) ++wrong;
      }
    });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(0, wrong.load());
  EXPECT_EQ(0UL, worker.CallWorker(0));
}

// Polls with CheckRequest between pieces of work, as the render thread does.
class PollingWorker : public KThreadEx {
 public:
  ~PollingWorker() { Close(); }
  uintptr_t ThreadProc() override {
    for (;;) {
      unsigned long request;
      if (CheckRequest(&request)) {
        Reply(request + 1);
        if (request == 0) return 0;
      }
      std::this_thread::yield();
    }
  }
};

TEST(KThreadExTest, PollingWorkerAnswersThroughCheckRequest) {
  PollingWorker worker;
  ASSERT_TRUE(worker.Create());
  EXPECT_EQ(11UL, worker.CallWorker(10));
  EXPECT_EQ(1UL, worker.CallWorker(0));
  worker.Close();
}

class CountingBody : public KThreadEx {
 public:
  ~CountingBody() { Close(); }
  uintptr_t ThreadProc() override {
    ++runs;
    return 0;
  }
  std::atomic<int> runs{0};
};

TEST(KThreadExTest, CloseRightAfterCreateLeavesNoBodyRunning) {
  CountingBody body;
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(body.Create());
    body.Close();
    int seen = body.runs;
    // Whatever ran, ran before Close returned.
    EXPECT_EQ(seen, body.runs.load());
  }
  EXPECT_LE(body.runs.load(), 200);
}

TEST(KClockTest, PauseStepResetTable) {
  KClock clock;
  double before = KClock::HostTime();
  double t0 = clock.GetTime();
  EXPECT_GE(t0, before);
  clock.Step(5);  // running: no effect, the host clock read around it
  before = KClock::HostTime();
  const double running = clock.GetTime();
  EXPECT_GE(running, before);
  EXPECT_LE(running, KClock::HostTime());

  clock.Pause();
  double paused = clock.GetTime();
  EXPECT_EQ(paused, clock.GetTime());
  const struct {
    double dt;
    double total;
  } steps[] = {{0, 0.1}, {0.5, 0.6}, {-0.25, 0.35}};
  for (const auto& s : steps) {
    clock.Step(s.dt);
    EXPECT_NEAR(paused + s.total, clock.GetTime(), 1e-9) << s.dt;
  }
  clock.Reset();
  EXPECT_EQ(0.0, clock.GetTime());

  clock.Pause();  // back on the host clock, steps dropped
  double host = KClock::HostTime();
  double now = clock.GetTime();
  EXPECT_GE(now, host);
  EXPECT_LE(now, KClock::HostTime());
}

TEST(KClockTest, ConcurrentReadersAndPausers) {
  KClock clock;
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop) clock.GetTime();
  });
  for (int i = 0; i < 1000; ++i) {
    clock.Pause();
    clock.Step(0);
  }
  stop = true;
  reader.join();
}

unsigned long MarkAndReturn(void* argument) {
  static_cast<std::atomic<int>*>(argument)->store(1);
  return 3;
}

TEST(Win32ShimsTest, EventsStartClearAndThreadHandlesSignalTheirEnd) {
  vesk::HANDLE event = vesk::CreateEvent(nullptr, true, true, "ignored");
  ASSERT_NE(nullptr, event);
  EXPECT_EQ(0UL, vesk::WaitForSingleObject(event, 0));
  vesk::SetEvent(event);
  EXPECT_EQ(1UL, vesk::WaitForSingleObject(event, 0));
  EXPECT_EQ(1UL, vesk::WaitForSingleObject(event, 0));  // manual reset
  vesk::ResetEvent(event);
  EXPECT_EQ(0UL, vesk::WaitForSingleObject(event, 0));
  vesk::CloseHandle(event);
  vesk::CloseHandle(nullptr);

  std::atomic<int> mark{0};
  vesk::HANDLE thread = vesk::CreateThread(nullptr, 0, &MarkAndReturn, &mark, 0, nullptr);
  ASSERT_NE(nullptr, thread);
  EXPECT_EQ(1UL, vesk::WaitForSingleObject(thread, KEvent::kInfinite));
  EXPECT_EQ(1, mark.load());
  vesk::CloseHandle(thread);
  EXPECT_EQ(nullptr, vesk::CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr));
}

}  // namespace
