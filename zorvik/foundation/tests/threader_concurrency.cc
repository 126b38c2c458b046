#include <gtest/gtest.h>

#include <atomic>

#include "modules/gfxsupport/kevent.h"
#include "zorvik/foundation/threader.h"

namespace zorvik {
namespace {

constexpr int kTickets = 100000;
constexpr unsigned kPool = 64;

struct Pipeline {
  CThreader* middle = nullptr;
  CThreader* sink = nullptr;
  int64_t produced = 0;
  int64_t expected = 0;
  std::atomic<int> outOfOrder{0};
  KEvent done{true};
};

int Produce(void* context, CTicket*, CTicket* output) {
  auto* p = static_cast<Pipeline*>(context);
  output->m_llTimeStamp = p->produced++;
  output->SetDataSize(8);
  p->middle->ProcessTicket(output);
  return p->produced == kTickets ? kWakeStop : 0;
}

int Forward(void* context, CTicket* input, CTicket* output) {
  auto* p = static_cast<Pipeline*>(context);
  output->m_llTimeStamp = input->m_llTimeStamp;
  p->sink->ProcessTicket(output);
  return -1;
}

int Consume(void* context, CTicket* input, CTicket*) {
  auto* p = static_cast<Pipeline*>(context);
  if (input->m_llTimeStamp != p->expected) p->outOfOrder++;
  if (++p->expected == kTickets) p->done.Set();
  return -1;
}

// Every ticket of a stopped worker's pool can be taken once more.
unsigned DrainPool(CThreader& worker) {
  unsigned n = 0;
  while (worker.GetFreeOutTicket()) ++n;
  return n;
}

TEST(ThreaderConcurrency, ThreeStagesPassTicketsInOrderAndBackToTheirPools) {
  Pipeline p;
  CThreader sink("sink", &Consume, &p, true, 0, 0);
  CThreader middle("middle", &Forward, &p, true, kPool, 64);
  p.sink = &sink;
  p.middle = &middle;
  CThreader source("source", &Produce, &p, false, kPool, 64);
  ASSERT_TRUE(p.done.Wait(120000));
  while (sink.GetIncomeTicketCount() != 0 || middle.GetIncomeTicketCount() != 0) {
    p.done.Wait(1);
  }
  source.StopThread();
  middle.StopThread();
  sink.StopThread();
  EXPECT_EQ(0, p.outOfOrder.load());
  EXPECT_EQ(kTickets, p.expected);
  EXPECT_EQ(kPool, DrainPool(source));
  EXPECT_EQ(kPool, DrainPool(middle));
}

}  // namespace
}  // namespace zorvik
