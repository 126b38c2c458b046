// The screen source at 24 frames per second on a 1280x720 private display:
// frames it achieves and the CPU it takes (its own and its threads'),
// beside ffmpeg's X11 grabber at the same rate on the same display. Each
// runs for four seconds of wall time.
#include <benchmark/benchmark.h>
// Before Xlib, whose macros clash with its names.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "zorvik/capture/deca.h"
#include "zorvik/capture/tests/deca_test_support.h"
#include "zorvik/capture/tests/x_session.h"
#include "zorvik/foundation/kernel_log.h"

namespace {

constexpr double kSeconds = 4.0;

// One display for the whole program, with a connection held so that it
// does not reset between runs.
const char* Session() {
  static zorvik_test::XSession* session = [] {
    auto* s = new zorvik_test::XSession(false);
    s->SetUp();
    return s;
  }();
  static Display* held = XOpenDisplay(nullptr);
  (void)session;
  return held ? getenv("DISPLAY") : nullptr;
}

double CpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ScreenSourceAt24(benchmark::State& state) {
  if (!Session()) {
    state.SkipWithError("no display");
    return;
  }
  SetLogMode(nullptr, false, false);
  for (auto _ : state) {
    deca_test::CountingHub hub;
    deca_test::DecaPtr deca(CreateDeca(-1, 1280, 720, 24));
    if (!deca) {
      state.SkipWithError("no source");
      return;
    }
    deca->SetCaptureRate(24);
    deca->SetAven(&hub);
    deca->StartRecording(nullptr);
    if (!zorvik_test::WaitUntil([&] { return hub.main.load() > 0; })) {
      state.SkipWithError("no frame");
      return;
    }
    const int before = hub.main.load();
    const double cpuBefore = CpuSeconds(RUSAGE_SELF);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
    const double wall = Since(start);
    const int frames = hub.main.load() - before;
    const double cpu = CpuSeconds(RUSAGE_SELF) - cpuBefore;
    deca.reset();
    state.SetIterationTime(wall);
    state.counters["fps"] = frames / wall;
    state.counters["cpu_pct"] = 100.0 * cpu / wall;
  }
}
BENCHMARK(BM_ScreenSourceAt24)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FfmpegX11GrabAt24(benchmark::State& state) {
  const char* display = Session();
  if (!display) {
    state.SkipWithError("no display");
    return;
  }
  for (auto _ : state) {
    const double cpuBefore = CpuSeconds(RUSAGE_CHILDREN);
    const auto start = std::chrono::steady_clock::now();
    const zorvik_test::RunResult run =
        zorvik_test::RunProgram({"ffmpeg", "-hide_banner", "-nostdin", "-f", "x11grab", "-framerate", "24",
                                 "-video_size", "1280x720", "-i", display, "-t", std::to_string(kSeconds), "-f",
                                 "null", "-"});
    const double wall = Since(start);
    const double cpu = CpuSeconds(RUSAGE_CHILDREN) - cpuBefore;
    const size_t at = run.out.rfind("frame=");
    if (run.status != 0 || at == std::string::npos) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
    const int frames = std::atoi(run.out.c_str() + at + 6);
    state.SetIterationTime(wall);
    state.counters["fps"] = frames / kSeconds;
    state.counters["cpu_pct"] = 100.0 * cpu / wall;
  }
}
BENCHMARK(BM_FfmpegX11GrabAt24)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
