// A rendered frame copied into a stream's two image sets (the shell's
// OnFrame), beside two memcpy copies of the same planes; and heap
// allocations per steady frame (none are expected).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "modules/VXMShell/shell/vxm_shell.h"
#include "testing/vxmshell/padded_frame.h"

namespace {

std::atomic<long> g_allocations{0};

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
  const long before = g_allocations.load();
  for (auto _ : state) shell->OnFrame("bench", &frame);
  state.counters["allocs_per_frame"] =
      static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations());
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

// Counts every C++ allocation of the program.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
