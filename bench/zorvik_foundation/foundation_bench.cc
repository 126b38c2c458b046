// Kernel foundation figures: log lines per second into the ring and into the
// file, and tickets per second through a three-stage worker pipeline.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "modules/gfxsupport/kevent.h"
#include "zorvik/foundation/kernel_log.h"
#include "zorvik/foundation/threader.h"

namespace {

void BM_DprintfIntoRing(benchmark::State& state) {
  SetLogMode(nullptr, true, false);
  for (auto _ : state) zorvik::dprintf("frame %d sent, %I64d bytes queued\n", 42, 123456789LL);
  state.SetItemsProcessed(state.iterations());
  SetLogMode(nullptr, false, true);
}
BENCHMARK(BM_DprintfIntoRing);

void BM_DprintfIntoFile(benchmark::State& state) {
  char dir[] = "/tmp/zorvik_bench_XXXXXX";
  if (!mkdtemp(dir)) {
    state.SkipWithError("no scratch directory");
    return;
  }
  std::string path = std::string(dir) + "/bench.log";
  std::wstring wide(path.begin(), path.end());
  SetLogMode(&wide[0], false, false);
  for (auto _ : state) zorvik::dprintf("frame %d sent, %I64d bytes queued\n", 42, 123456789LL);
  state.SetItemsProcessed(state.iterations());
  FlushLogFile();
  SetLogMode(nullptr, false, true);
  unlink(path.c_str());
  rmdir(dir);
}
BENCHMARK(BM_DprintfIntoFile);

struct Pipeline {
  zorvik::CThreader* middle = nullptr;
  zorvik::CThreader* sink = nullptr;
  int64_t target = 0;
  int64_t produced = 0;
  std::atomic<int64_t> consumed{0};
  KEvent done{true};
};

int Produce(void* context, zorvik::CTicket*, zorvik::CTicket* output) {
  auto* p = static_cast<Pipeline*>(context);
  output->m_llTimeStamp = p->produced++;
  p->middle->ProcessTicket(output);
  return p->produced == p->target ? zorvik::kWakeStop : 0;
}

int Forward(void* context, zorvik::CTicket* input, zorvik::CTicket* output) {
  auto* p = static_cast<Pipeline*>(context);
  output->m_llTimeStamp = input->m_llTimeStamp;
  p->sink->ProcessTicket(output);
  return -1;
}

int Consume(void* context, zorvik::CTicket*, zorvik::CTicket*) {
  auto* p = static_cast<Pipeline*>(context);
  if (++p->consumed == p->target) p->done.Set();
  return -1;
}

void BM_TicketsThroughThreeStages(benchmark::State& state) {
  SetLogMode(nullptr, false, false);
  const int64_t tickets = state.range(0);
  for (auto _ : state) {
    Pipeline p;
    p.target = tickets;
    zorvik::CThreader sink("bench sink", &Consume, &p, true, 0, 0);
    zorvik::CThreader middle("bench middle", &Forward, &p, true, 64, 1024);
    p.sink = &sink;
    p.middle = &middle;
    zorvik::CThreader source("bench source", &Produce, &p, false, 64, 1024);
    p.done.Wait(KEvent::kInfinite);
    source.StopThread();
    while (middle.GetIncomeTicketCount() || sink.GetIncomeTicketCount()) p.done.Wait(1);
    // A stage returns its input to the previous stage's pool after the
    // callback: stop from the end of the pipeline, so no pool goes before
    // the stage that still returns tickets to it.
    sink.StopThread();
    middle.StopThread();
  }
  state.SetItemsProcessed(state.iterations() * tickets);
  SetLogMode(nullptr, false, true);
}
BENCHMARK(BM_TicketsThroughThreeStages)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
