#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "vxrtc/stats/statistics_center.h"

namespace {

using Clock = std::chrono::steady_clock;
using vxrtc::StatiscsCenter;

class DiscardingObserver : public vxrtc::StatiscsCenterObserver {
 public:
  void OnUpdateStatiscsInfo(const Json::Value*) override {}
};

DiscardingObserver g_observer;
std::unique_ptr<StatiscsCenter> g_center;

void StartCenter(benchmark::State& state) {
  if (state.thread_index() != 0) return;
  g_center.reset(new StatiscsCenter());
  g_center->Initialize(&g_observer);
  g_center->SetUpdateDuration(5000);
}

void StopCenter(benchmark::State& state) {
  if (state.thread_index() != 0) return;
  state.counters["dropped"] = static_cast<double>(g_center->DroppedEventCount());
  g_center.reset();
}

// Percentiles of one thread's call times, averaged over the threads.
void ReportPercentiles(benchmark::State& state, std::vector<int64_t>& ns) {
  if (ns.empty()) return;
  std::sort(ns.begin(), ns.end());
  const auto at = [&ns](double q) {
    return static_cast<double>(ns[std::min(ns.size() - 1, static_cast<size_t>(q * ns.size()))]);
  };
  state.counters["p50_ns"] = benchmark::Counter(at(0.50), benchmark::Counter::kAvgThreads);
  state.counters["p99_ns"] = benchmark::Counter(at(0.99), benchmark::Counter::kAvgThreads);
  state.counters["max_ns"] = benchmark::Counter(static_cast<double>(ns.back()),
                                                benchmark::Counter::kAvgThreads);
}

// One producer call (a transport event) timed by itself, as fast as the
// threads go: once the worker's queue is full the calls drop, so the
// figure also covers the drop path, which must not wait either.
void BM_ProducerCallLatency(benchmark::State& state) {
  StartCenter(state);
  std::vector<int64_t> ns;
  ns.reserve(1 << 20);
  uint32_t n = 0;
  for (auto _ : state) {
    const auto before = Clock::now();
    g_center->OnSendRtpPacket(20000000u + state.thread_index(), n, n, 1000);
    const auto after = Clock::now();
    ++n;
    if (ns.size() < ns.capacity())
      ns.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(after - before).count());
  }
  ReportPercentiles(state, ns);
  StopCenter(state);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProducerCallLatency)->Threads(1)->Threads(4)->UseRealTime();

// The load the engine sees at its busiest: each producer paced at 20,000
// events per second; only the calls themselves are timed.
void BM_PacedProducerCallLatency(benchmark::State& state) {
  StartCenter(state);
  std::vector<int64_t> ns;
  ns.reserve(static_cast<size_t>(state.max_iterations));
  auto next = Clock::now();
  uint32_t n = 0;
  for (auto _ : state) {
    // Batches of 20 calls, one batch per millisecond.
    if (n % 20 == 0) {
      next += std::chrono::milliseconds(1);
      std::this_thread::sleep_until(next);
    }
    const auto before = Clock::now();
    switch (n % 4) {
      case 0: g_center->OnSendRtpPacket(20000000u + state.thread_index(), n, n, 1000); break;
      case 1: g_center->OnRecvRtpPacket(1450000000u + state.thread_index(), n, n, 100); break;
      case 2: g_center->OnSendRtpPacket(1000u, state.thread_index()); break;
      default: g_center->OnCaptureAudioFrame(30000000u + state.thread_index(), 160); break;
    }
    const auto after = Clock::now();
    ++n;
    const auto call = std::chrono::duration_cast<std::chrono::nanoseconds>(after - before);
    ns.push_back(call.count());
    state.SetIterationTime(std::chrono::duration<double>(call).count());
  }
  ReportPercentiles(state, ns);
  StopCenter(state);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PacedProducerCallLatency)->Threads(4)->Iterations(100000)->UseManualTime();

}  // namespace
