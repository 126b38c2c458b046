// One estimation step of the delay estimator on a 2 s window of 48 kHz
// two-way audio (resampling to 8 kHz, level analysis, correlation), with
// "RTF" the processing time over the window's duration. Compare with
// BM_AlignTwoClips/2, the correlator alone on the same window at 8 kHz.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "aurivox/AudioUtility/delay_estimator.h"
#include "aurivox/AudioUtility/wave_format.h"
#include "aurivox/tests/signals.h"

namespace {

using namespace aurivox;

void BM_DelayEstimationWindow48k(benchmark::State& state) {
  constexpr int kRate = 48000;
  const std::vector<int16_t> render = ToneBursts(kRate, 4.0, 300, 3000, 9);
  const std::vector<int16_t> capture = Delayed(render, kRate / 20);
  WAVEFORMATEXTENSIBLE format{};
  FillWaveFormatExt(&format, kWaveFormatPcm, 1, kRate, 16);
  DelayEstimator estimator(format, nullptr, true);
  size_t at = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Top the queue up to one window, wrapping around the signal.
    for (int missing = estimator.window() - estimator.queued(); missing > 0;) {
      const int n = static_cast<int>(std::min<size_t>(missing, render.size() - at));
      estimator.put_sample(&capture[at], &render[at], n);
      missing -= n;
      at = (at + n) % render.size();
    }
    state.ResumeTiming();
    benchmark::DoNotOptimize(estimator.do_estimation());
  }
  state.counters["RTF"] = benchmark::Counter(static_cast<double>(state.iterations()) * 2.0,
                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DelayEstimationWindow48k)->Unit(benchmark::kMicrosecond);

}  // namespace
