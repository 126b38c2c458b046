// One 10 ms block of 48 kHz 16-bit stereo through each processing road, with
// the click suppressor off and on; "x_realtime" is seconds of audio per
// second of processing. BM_OutsideModuleFrame is the outside module alone
// (WebRTC audio processing beside this program: one render analysis and one
// capture frame with echo cancellation, noise suppression and gain), the
// share of a road's cost that is not the library's own. The delay
// estimator runs on its own thread, as callers run it: its cost is not in
// the block's.
#include <vector>

#include <benchmark/benchmark.h>

#include "aurivox/AudioUtility/audio_adjuster_linux.h"
#include "aurivox/AudioUtility/audio_processing.h"
#include "aurivox/tests/signals.h"

namespace {

using namespace aurivox;

constexpr int kRate = 48000;
constexpr int kFrames = kRate / 100;
constexpr int kSeconds = 10;

std::vector<int16_t> Interleaved(const std::vector<int16_t>& mono) {
  std::vector<int16_t> stereo(2 * mono.size());
  for (size_t i = 0; i < mono.size(); ++i) stereo[2 * i] = stereo[2 * i + 1] = mono[i];
  return stereo;
}

void SetCounters(benchmark::State& state) {
  state.counters["x_realtime"] = benchmark::Counter(0.01, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Road(benchmark::State& state) {
  const int preset = static_cast<int>(state.range(0));
  const bool declick = state.range(1) != 0;
  AudioAdjusterLinux instance;
  instance.set_format(16, 2, kRate);
  int p = preset;
  instance.set_parameter(AUTO_VOLUME_DSP_PRESET_QUIET, &p);
  uint8_t flag = declick;
  instance.set_parameter(AUTO_VOLUME_DECLICK, &flag);
  instance.update_audio_output_volume(100);
  instance.update_audio_input_volume(50);
  const std::vector<int16_t> capture = Interleaved(ToneBursts(kRate, kSeconds, 200, 3000, 5));
  const std::vector<int16_t> render = Interleaved(Delayed(ToneBursts(kRate, kSeconds, 200, 3000, 9), 2400));
  std::vector<int16_t> cap(2 * kFrames), ren(2 * kFrames), out(2 * kFrames);
  size_t at = 0;
  for (auto _ : state) {
    std::copy(capture.begin() + at, capture.begin() + at + 2 * kFrames, cap.begin());
    std::copy(render.begin() + at, render.begin() + at + 2 * kFrames, ren.begin());
    benchmark::DoNotOptimize(instance.process_data(reinterpret_cast<uint8_t*>(cap.data()),
                                                   reinterpret_cast<uint8_t*>(ren.data()),
                                                   reinterpret_cast<uint8_t*>(out.data()), 4 * kFrames));
    at = (at + 2 * kFrames) % capture.size();
  }
  SetCounters(state);
  state.SetLabel(std::string(preset == VX_DSP_PRESET_WEBINARS ? "webinar" : "meeting") +
                 (declick ? " declick on" : " declick off"));
}
BENCHMARK(BM_Road)
    ->Args({VX_DSP_PRESET_MEETINGS, 0})
    ->Args({VX_DSP_PRESET_MEETINGS, 1})
    ->Args({VX_DSP_PRESET_WEBINARS, 0})
    ->Args({VX_DSP_PRESET_WEBINARS, 1})
    ->Unit(benchmark::kMicrosecond);

void BM_OutsideModuleFrame(benchmark::State& state) {
  AudioProcessing module("bench");
  module.SetFormat(kRate, 1);
  module.EnableEchoCancellation(true);
  module.EnableNoiseSupression(true, 4);
  module.EnableGainControl(true, 6);
  const std::vector<int16_t> capture = ToneBursts(kRate, kSeconds, 200, 3000, 5);
  const std::vector<int16_t> render = ToneBursts(kRate, kSeconds, 200, 3000, 9);
  std::vector<int16_t> cap(kFrames), ren(kFrames);
  size_t at = 0;
  for (auto _ : state) {
    std::copy(capture.begin() + at, capture.begin() + at + kFrames, cap.begin());
    std::copy(render.begin() + at, render.begin() + at + kFrames, ren.begin());
    module.AnalyzeRenderFrame(ren.data());
    benchmark::DoNotOptimize(module.ProcessCaptureFrame(cap.data(), 50));
    at = (at + kFrames) % capture.size();
  }
  SetCounters(state);
  state.SetLabel(module.available() ? "WebRTC module" : "module missing: pass-through");
}
BENCHMARK(BM_OutsideModuleFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
