// Windows on a private X server (Xvfb, started here when no display is set):
// microseconds from a post through a window's glue, made on another thread,
// to the "FIRST PAINT" event reaching Python, beside the same hand-over
// through a bare g_main_context_invoke; and the CPU share of a Run left idle
// with ten windows open.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <time.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/wndmac/bench_session.h"
#include "modules/common/py_callback.h"
#include "modules/gfxsupport/window_glue.h"
#include "modules/wndmac/module_functions.h"
#include "modules/wndmac/platform/main_context.h"
#include "modules/wndmac/window/main_wnd.h"

namespace {

constexpr int kIdleRunMs = 5000;

constexpr char kCore[] =
    "class Core(QuietCore):\n"
    "    first_paints = 0\n"
    "    def DefaultWinCallback(self, name, a=0, b=0):\n"
    "        if name == 'FIRST PAINT':\n"
    "            self.first_paints += 1\n"
    "        return 1\n";

wndmac_bench::BenchSession& session() {
  static auto* s = new wndmac_bench::BenchSession(kCore);
  return *s;
}

// Cascades the windows: i = 1 opens at (40, 30), i = 9 at (360, 270).
std::unique_ptr<MainWnd> NewWindow(int i) { return session().NewWindow(40 * i, 30 * i, 320, 240); }

// A thread that runs one job at a time for the main thread.
class Poster {
 public:
  Poster() : m_thread([this] { Loop(); }) {}
  // The flag is set under the lock so that the worker cannot miss it between testing its condition
  // and going to sleep. The join keeps the members alive until the worker is done with them.
  ~Poster() {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
  }
  // There is one slot, not a queue: a second job given before the worker takes the first replaces
  // it. The benchmarks avoid this by waiting for a job's effect before they post again.
  void Run(std::function<void()> job) {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_job = std::move(job);
    }
    m_wake.notify_one();
  }

 private:
  void Loop() {
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
      m_wake.wait(lock, [this] { return m_stop || m_job; });
      // Stopping wins over a waiting job, which is then dropped.
      if (m_stop) return;
      std::function<void()> job = std::move(m_job);
      // A moved-from std::function has an unspecified value; clearing it keeps the wait condition
      // from seeing the same job again.
      m_job = nullptr;
      // The job runs unlocked, so Run can store the next one even before this one has returned.
      lock.unlock();
      job();
      lock.lock();
    }
  }
  std::mutex m_lock;
  std::condition_variable m_wake;
  std::function<void()> m_job;
  bool m_stop = false;
  // Declared last, so the lock, condition and flag exist before the thread starts using them.
  std::thread m_thread;
};

// Covers the threads of this process, but not an X server, which runs as a process of its own.
double ProcessCpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

void PerCallCounter(benchmark::State& state) {
  // 5000 posts in 0.25 s give 0.005 / 0.25 = 0.02, inverted 50 microseconds per post.
  state.counters["us_per_post"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_GluePostToFirstPaint(benchmark::State& state) {
  session();  // the display first
  if (!wndmac::ToolkitStarted()) {
    state.SkipWithError("no display");
    return;
  }
  std::unique_ptr<MainWnd> wnd = NewWindow(1);
  auto* glue = static_cast<vesk::WindowGlue*>(wnd->GetWnd());
  Poster poster;
  for (auto _ : state) {
    // Read before the post; read afterwards, it could already include the new paint, and the loop
    // below would wait for another one.
    long before = session().Counter("first_paints");
    poster.Run([glue] { glue->postMessage(glue, 1123, 6, 0); });
    while (session().Counter("first_paints") == before) wndmac::IterateMainContext(100);
  }
  PerCallCounter(state);
  wnd.reset();
}
BENCHMARK(BM_GluePostToFirstPaint)->UseRealTime();

void BM_BareMainContextInvoke(benchmark::State& state) {
  session();
  Poster poster;
  int delivered = 0;
  for (auto _ : state) {
    int before = delivered;
    poster.Run([&delivered] {
      g_main_context_invoke(
          nullptr,
          [](gpointer data) {
            // Each callback adds one and removes its source, so one post ends exactly one wait.
            ++*static_cast<int*>(data);
            return G_SOURCE_REMOVE;
          },
          &delivered);
    });
    while (delivered == before) wndmac::IterateMainContext(100);
  }
  PerCallCounter(state);
}
BENCHMARK(BM_BareMainContextInvoke)->UseRealTime();

void BM_IdleRunCpuTenWindows(benchmark::State& state) {
  session();
  if (!wndmac::ToolkitStarted()) {
    state.SkipWithError("no display");
    return;
  }
  std::vector<std::unique_ptr<MainWnd>> windows;
  // Opened before the clocks are read, which keeps the cost of creating them out of the CPU share.
  for (int i = 0; i < 10; ++i) windows.push_back(NewWindow(i));
  for (auto _ : state) {
    // Ends the Run below after five seconds; both calls must use the same number.
    wndmac::AddTimer(kIdleRunMs, [] {
      LeaveLoop(9);
      return false;
    });
    double cpu_before = ProcessCpuSeconds();
    auto wall_before = std::chrono::steady_clock::now();
    Run(9);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
    state.counters["cpu_percent"] = 100.0 * (ProcessCpuSeconds() - cpu_before) / wall;
  }
  windows.clear();
}
// Real time is needed here, as an idle loop uses hardly any CPU time to report.
BENCHMARK(BM_IdleRunCpuTenWindows)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
