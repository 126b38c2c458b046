#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "modules/gfxsupport/kevent.h"
#include "zorvik/foundation/threader.h"
#include "zorvik/foundation/ticket.h"
#include "zorvik/foundation/tests/log_test_support.h"

namespace zorvik {
namespace {

using testing_support::LineSink;

class SinkScope {
 public:
  SinkScope() { SetLogSink(&m_sink); }
  ~SinkScope() { SetLogSink(nullptr); }
  bool Saw(const std::string& text) {
    for (const auto& line : m_sink.Lines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

 private:
  LineSink m_sink;
};

TEST(TicketTest, PoolHandsOutInOrderAndRefusesStrangers) {
  SinkScope log;
  CTicketManager pool(4, 100);
  CTicket* t[4];
  for (auto& ticket : t) ASSERT_NE(nullptr, ticket = pool.GetFreeTicket());
  EXPECT_EQ(nullptr, pool.GetFreeTicket());
  t[2]->Free();
  EXPECT_EQ(t[2], pool.GetFreeTicket());
  t[1]->Free();
  t[1]->Free();
  EXPECT_TRUE(log.Saw("[CTicketManager] Error! Ticket returned twice\n"));
  EXPECT_EQ(1u, pool.GetFreeTicketCount());

  CTicketManager other(1, 10);
  CTicket stranger(&other, 10);
  pool.ReturnTicket(&stranger);
  EXPECT_TRUE(log.Saw("[CTicketManager] Error! Ticket from invalid owner\n"));
  CTicketManager empty(0, 10);
  empty.ReturnTicket(t[0]);
  EXPECT_TRUE(log.Saw("[CTicketManager] Error! Ticket return to invalid manager?\n"));
  EXPECT_EQ(1u, pool.GetFreeTicketCount());
}

TEST(TicketTest, SizesAndHeadRoom) {
  SinkScope log;
  CTicket small(nullptr, 50);
  CTicket large(nullptr, 51);
  CTicket none(nullptr, 0);
  EXPECT_EQ(nullptr, none.GetBuffer());
  EXPECT_EQ(-1, large.GetAudDropTime());
  // The 64 bytes in front of a larger ticket's data belong to its block
  // (AddressSanitizer checks the write).
  memset(large.GetBuffer() - 64, 0, 64 + 51);
  memset(small.GetBuffer(), 0, 50);
  large.SetDataSize(51);
  EXPECT_EQ(51u, large.GetDataSize());
  large.SetDataSize(52);
  EXPECT_TRUE(log.Saw("Ticket buffer overrun! need: 52, max: 51\n"));
  EXPECT_EQ(51u, large.GetDataSize());
  CTicket* loose = new CTicket(nullptr, 8);
  loose->Free();  // deleted: LeakSanitizer checks
}

struct Recorder {
  std::mutex lock;
  std::vector<int64_t> seen;
  std::vector<bool> outputNull;
  CTicketManager* pool = nullptr;
  std::vector<uint32_t> freeDuring;
  KEvent gate{true};
  KEvent called{false};
};

int RecordInput(void* context, CTicket* input, CTicket* output) {
  auto* r = static_cast<Recorder*>(context);
  r->gate.Wait(KEvent::kInfinite);
  std::lock_guard<std::mutex> lock(r->lock);
  r->seen.push_back(input ? input->m_llTimeStamp : -1);
  r->outputNull.push_back(output == nullptr);
  if (r->pool) r->freeDuring.push_back(r->pool->GetFreeTicketCount());
  r->called.Set();
  return -1;
}

TEST(ThreaderTest, InputStageRunsOncePerTicketInOrderAndReturnsThem) {
  CTicketManager pool(3, 16);
  Recorder r;
  r.pool = &pool;
  r.gate.Reset();
  CThreader worker("input stage", &RecordInput, &r, true, 0, 0);
  for (int i = 0; i < 3; ++i) {
    CTicket* t = pool.GetFreeTicket();
    t->m_llTimeStamp = 10 + i;
    worker.ProcessTicket(t);
  }
  EXPECT_EQ(0u, pool.GetFreeTicketCount());
  r.gate.Set();  // three tickets queued before the worker got to them
  while (pool.GetFreeTicketCount() != 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  worker.StopThread();
  EXPECT_EQ((std::vector<int64_t>{10, 11, 12}), r.seen);
  // While the callback held ticket n, the n earlier ones were back.
  EXPECT_EQ((std::vector<uint32_t>{0, 1, 2}), r.freeDuring);
  EXPECT_EQ((std::vector<bool>{true, true, true}), r.outputNull);
  EXPECT_EQ(0u, worker.GetIncomeTicketCount());
}

int Sleeper(void* context, CTicket*, CTicket*) {
  static_cast<KEvent*>(context)->Set();
  return 600000;
}

TEST(ThreaderTest, StopEndsALongSleepEarly) {
  KEvent called(true);
  CThreader worker("sleeper", &Sleeper, &called, false, 0, 0);
  ASSERT_TRUE(called.Wait(5000));
  auto start = std::chrono::steady_clock::now();
  worker.StopThread();
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(worker.IsRunning());
  EXPECT_LT(took, std::chrono::seconds(60));  // a hang guard, far below the ten-minute sleep
  worker.StopThread();  // a second stop returns at once
}

struct Counter {
  std::atomic<int> calls{0};
  int stopAt;
  int result;
};

int Count(void* context, CTicket*, CTicket* output) {
  auto* c = static_cast<Counter*>(context);
  if (output) output->Free();
  return ++c->calls >= c->stopAt ? kWakeStop : c->result;
}

TEST(ThreaderTest, SourceStageRepeatsUntilStopResult) {
  for (int result : {0, -1, 2}) {
    Counter c;
    c.stopAt = 5;
    c.result = result;
    CThreader worker("source", &Count, &c, false, 2, 32);
    while (worker.IsRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(5, c.calls.load()) << result;
    worker.StopThread();
  }
}

int WrongTimer(void* context, CTicket*, CTicket*) {
  static_cast<KEvent*>(context)->Set();
  return 5;
}

TEST(ThreaderTest, InputStageWithPositiveTimerIsAViolation) {
  SinkScope log;
  KEvent called(false);
  CThreader worker("bad stage", &WrongTimer, &called, true, 0, 0);
  CTicket* ticket = new CTicket(nullptr, 4);
  worker.ProcessTicket(ticket);
  ASSERT_TRUE(called.Wait(5000));
  worker.ProcessTicket(new CTicket(nullptr, 4));
  ASSERT_TRUE(called.Wait(5000));
  worker.StopThread();
  EXPECT_TRUE(log.Saw("[bad stage] Unexpected wake timer: 5\n"));
}

int Idle(void*, CTicket*, CTicket*) { return 20; }

TEST(ThreaderTest, RealtimeWorkerRuns) {
  CThreader worker("realtime", &Idle, nullptr, false, 0, 0, true);
  EXPECT_TRUE(worker.IsRunning());
  printf("realtime scheduling: %s\n", worker.IsRealtime() ? "granted" : "refused");
  worker.StopThread();
}

TEST(ThreaderTest, NameIsCutAndStageLockIsRecursive) {
  SinkScope log;
  std::string longName(60, 'n');
  CThreader worker(longName.c_str(), &Idle, nullptr, false, 0, 0);
  worker.LeaveCS();  // no lock yet: nothing happens
  worker.EnterCS();
  worker.EnterCS();
  worker.LeaveCS();
  worker.LeaveCS();
  worker.StopThread();
  EXPECT_TRUE(log.Saw("[" + std::string(39, 'n') + "] StopThread\n"));
}

}  // namespace
}  // namespace zorvik
