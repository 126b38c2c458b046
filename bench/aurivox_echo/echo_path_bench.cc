// The echo path per 10 ms mono frame at 48 kHz: the outside module through
// its wrapper with echo cancellation, noise suppression and gain control on,
// and the level gate with the double-talk handler. "RTF" is the processing
// time over the audio's duration.
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "aurivox/AudioUtility/audio_processing.h"
#include "aurivox/AudioUtility/double_talk_handler.h"
#include "aurivox/AudioUtility/volume_gate.h"

namespace {

using namespace aurivox;

constexpr int kRate = 48000;
constexpr int kFrame = 480;
constexpr int kFrames = 500;

void CountFrames(benchmark::State& state) {
  state.counters["RTF"] = benchmark::Counter(static_cast<double>(state.iterations()) * 0.01,
                                             benchmark::Counter::kIsRate |
                                                 benchmark::Counter::kInvert);
}

// Five seconds of a wobbling tone in noise: the module's detectors see
// something speech-like rather than silence.
std::vector<int16_t> Signal(unsigned seed, double amplitude) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> noise(0.0, 300.0);
  std::vector<int16_t> x(static_cast<size_t>(kFrames) * kFrame);
  for (size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * 3.0 * t);
    x[i] = static_cast<int16_t>(amplitude * envelope * std::sin(2 * M_PI * (200.0 + 50.0 * std::sin(t)) * t) +
                                noise(gen));
  }
  return x;
}

void BM_ModuleAllFeatures(benchmark::State& state) {
  AudioProcessing apm("");
  if (!apm.available()) {
    state.SkipWithError("VXApm.so is not beside the benchmark");
    return;
  }
  apm.SetFormat(kRate, 1);
  apm.EnableEchoCancellation(true);
  apm.EnableNoiseSupression(true, 3);
  apm.EnableGainControl(true, 4);
  const std::vector<int16_t> render = Signal(1, 8000.0);
  const std::vector<int16_t> capture = Signal(2, 4000.0);
  std::vector<int16_t> far(kFrame), near(kFrame);
  int level = 50;
  int frame = 0;
  for (auto _ : state) {
    const size_t at = static_cast<size_t>(frame) * kFrame;
    far.assign(render.begin() + at, render.begin() + at + kFrame);
    near.assign(capture.begin() + at, capture.begin() + at + kFrame);
    apm.AnalyzeRenderFrame(far.data());
    level = apm.ProcessCaptureFrame(near.data(), level);
    benchmark::DoNotOptimize(near.data());
    frame = (frame + 1) % kFrames;
  }
  CountFrames(state);
}
BENCHMARK(BM_ModuleAllFeatures)->Unit(benchmark::kMicrosecond);

void BM_GateAndDoubleTalk(benchmark::State& state) {
  VolumeGate gate(kRate);
  DoubleTalkHandler handler(1, kRate / 5, kRate);
  const std::vector<int16_t> render = Signal(3, 8000.0);
  const std::vector<int16_t> capture = Signal(4, 500.0);
  std::vector<int16_t> out(kFrame);
  int frame = 0;
  for (auto _ : state) {
    const size_t at = static_cast<size_t>(frame) * kFrame;
    const auto* ren = reinterpret_cast<const uint8_t*>(render.data() + at);
    const auto* cap = reinterpret_cast<const uint8_t*>(capture.data() + at);
    handler.analyze(ren, cap, kFrame);
    handler.process(ren, kFrame);
    gate.process_data(capture.data() + at, kFrame, out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::DoNotOptimize(handler.get_far());
    frame = (frame + 1) % kFrames;
  }
  CountFrames(state);
}
BENCHMARK(BM_GateAndDoubleTalk)->Unit(benchmark::kMicrosecond);

}  // namespace
