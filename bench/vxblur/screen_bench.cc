// CPU time of the process per screen picture delivered (grab, scale,
// conversion, frame), over two seconds of capture at 30 frames/s. Needs
// $DISPLAY (Xvfb will do).
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <benchmark/benchmark.h>

#include "vxrtc/api/video_device.h"
#include "vxrtc_client/video/video_capture.h"

namespace {

class Counter : public vxrtc::VideoSinkInterface {
 public:
  void OnFrame(const vxrtc::VideoFrame*) override { ++frames; }
  std::atomic<int> frames{0};
};

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_ScreenCpuPerFrame(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no DISPLAY");
    return;
  }
  for (auto _ : state) {
    Counter counter;
    vxrtc_client::AVFoundationVideoCapture capture(nullptr, vxrtc::VideoFactory::kDesktop, "");
    capture.AddOrUpdateSink(&counter, nullptr);
    vxrtc::VideoFormat format;
    format.width = static_cast<int>(state.range(0));
    format.height = format.width * 9 / 16;
    format.interval = 33333333;
    const double before = CpuSeconds();
    if (capture.Start(nullptr, &format) != vxrtc::VideoCapture::CS_RUNNING) {
      state.SkipWithError("the screen did not start");
      return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    capture.Stop();
    const double cpu = CpuSeconds() - before;
    state.counters["frames"] = counter.frames.load();
    state.counters["cpu_ms_per_frame"] = counter.frames ? cpu * 1000 / counter.frames : 0;
  }
}
BENCHMARK(BM_ScreenCpuPerFrame)->Arg(640)->Arg(1280)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
