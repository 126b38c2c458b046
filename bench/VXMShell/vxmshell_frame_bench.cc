// A rendered frame copied into a stream's two image sets (the shell's
// OnFrame), beside two memcpy copies of the same planes; and heap
// allocations per steady frame (none are expected).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "bench/common/allocation_counter.h"
#include "modules/VXMShell/shell/vxm_shell.h"
#include "testing/vxmshell/padded_frame.h"

namespace {

// One interpreter; its lock released, as the device layer's threads see it.
struct Session {
  Session() {
    Py_Initialize();
    PyEval_SaveThread();
    shell = new VXMShell;
  }
  VXMShell* shell;
};

Session& session() {
  static Session s;
  return s;
}

void BM_OnFrame(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  auto* buffer = new vxm_double::PaddedBuffer(width, height, 0);
  vxm_double::PaddedFrame frame(buffer, 0, 1);
  VXMShell* shell = session().shell;
  shell->OnFrame("bench", &frame);  // the stream's first frame allocates its copies
  const long before = vx_bench::g_allocations.load();
  for (auto _ : state) shell->OnFrame("bench", &frame);
  state.counters["allocs_per_frame"] =
      static_cast<double>(vx_bench::g_allocations.load() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_OnFrame)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

void BM_TwoMemcpy(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0) * state.range(1) * 3 / 2);
  std::vector<unsigned char> source(size, 1), first(size), second(size);
  for (auto _ : state) {
    memcpy(first.data(), source.data(), size);
    memcpy(second.data(), source.data(), size);
    benchmark::DoNotOptimize(second.data());
  }
}
BENCHMARK(BM_TwoMemcpy)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

}  // namespace
