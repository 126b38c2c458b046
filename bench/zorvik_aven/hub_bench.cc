#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

#include "vxrtc/api/pixel_buffer.h"
#include "zorvik/capture/aven.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Arrivals {
  std::mutex lock;
  std::vector<Clock::time_point> main;
};

int OnStream(void* context, zorvik::ECodecType codec, unsigned char*, unsigned, long long) {
  if (codec != zorvik::ECodecType_H264Main) return 0;
  auto* arrivals = static_cast<Arrivals*>(context);
  std::lock_guard<std::mutex> guard(arrivals->lock);
  arrivals->main.push_back(Clock::now());
  return 0;
}

vxrtc::PlatformPixelBuffer* Picture(int width, int height, int frame) {
  vxrtc::PlatformPixelBuffer* buffer = vxrtc::PlatformPixelBuffer::Create(vxrtc::kPixelFormatBGRA, width, height);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = buffer->PlaneData(0) + static_cast<size_t>(y) * buffer->PlaneStride(0);
    for (int x = 0; x < width; ++x) {
      row[x * 4] = static_cast<uint8_t>(x + frame * 4);
      row[x * 4 + 1] = static_cast<uint8_t>(y * 2 + frame);
      row[x * 4 + 2] = static_cast<uint8_t>(((x / 64 + frame / 8) % 2) * 200);
      row[x * 4 + 3] = 255;
    }
  }
  return buffer;
}

// One main and one low push per iteration; latency from the main push to
// its unit at the stream callback.
void BM_HubMainAndLow(benchmark::State& state) {
  zorvik::IAven* hub = CreateAven(1280, 720, 1500);
  hub->SetDualEncodeMode(true, 480, 480, 250);
  Arrivals arrivals;
  hub->SetAvenStreamCallback(OnStream, &arrivals);
  if (!hub->StartAven(zorvik::ECodecType_AAC)) {
    state.SkipWithError("StartAven failed");
    hub->ReleaseAven();
    return;
  }
  std::vector<Clock::time_point> pushes;
  int frame = 0;
  for (auto _ : state) {
    state.PauseTiming();
    vxrtc::PlatformPixelBuffer* main = Picture(1280, 720, frame);
    vxrtc::PlatformPixelBuffer* low = Picture(480, 480, frame);
    ++frame;
    state.ResumeTiming();
    pushes.push_back(Clock::now());
    hub->PushMFSample(0, main, nullptr);
    hub->PushMFSample(1, low, nullptr);
  }
  hub->StopAven();
  hub->ReleaseAven();
  std::vector<double> latencies;
  {
    std::lock_guard<std::mutex> guard(arrivals.lock);
    const size_t n = std::min(pushes.size(), arrivals.main.size());
    for (size_t i = 0; i < n; ++i) {
      latencies.push_back(std::chrono::duration<double, std::micro>(arrivals.main[i] - pushes[i]).count());
    }
  }
  std::sort(latencies.begin(), latencies.end());
  if (!latencies.empty()) {
    state.counters["p50_us"] = latencies[latencies.size() / 2];
    state.counters["p99_us"] = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HubMainAndLow)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace
