// Noise reducer and equaliser per 10 ms frame at 48 kHz. "RTF" is the
// processing time over the audio's duration.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "aurivox/AudioUtility/denoise_profile/fx_denoise.h"
#include "aurivox/AudioUtility/denoise_profile/min_statistics.h"
#include "aurivox/EQ/vx_eq.h"

namespace {

using namespace aurivox;

constexpr int kRate = 48000;
constexpr int kFrame = 480;  // 10 ms

void CountFrames(benchmark::State& state) {
  state.counters["RTF"] = benchmark::Counter(static_cast<double>(state.iterations()) * 0.01,
                                             benchmark::Counter::kIsRate |
                                                 benchmark::Counter::kInvert);
}

std::vector<float> Noise(size_t n, float sigma) {
  std::mt19937 gen(11);
  std::normal_distribution<float> dist(0.0f, sigma);
  std::vector<float> x(n);
  for (float& v : x) v = dist(gen);
  return x;
}

void BM_ProcessDataMono(benchmark::State& state) {
  FxDeNoise denoiser;
  WAVEFORMATEXTENSIBLE f{};
  f.Format.wFormatTag = kWaveFormatIeeeFloat;
  f.Format.nChannels = 1;
  f.Format.nSamplesPerSec = kRate;
  f.Format.nBlockAlign = 4;
  f.Format.wBitsPerSample = 32;
  denoiser.SetInputType(f);
  int32_t mode = 0;
  denoiser.SetParamValue(DENOISE_PARAM_MODE, &mode);
  const std::vector<float> source = Noise(kRate, 0.05f);
  std::vector<float> plane(kFrame + kRate / 25);
  size_t at = 0;
  for (auto _ : state) {
    std::copy(source.begin() + at, source.begin() + at + kFrame, plane.begin());
    at = (at + kFrame) % (source.size() - kFrame);
    char* planes[1] = {reinterpret_cast<char*>(plane.data())};
    int32_t bytes = 0;
    denoiser.ProcessDataMono(planes, kFrame * 4, planes, bytes);
    benchmark::DoNotOptimize(bytes);
  }
  CountFrames(state);
}
BENCHMARK(BM_ProcessDataMono)->Unit(benchmark::kMicrosecond);

void BM_ProcessFrame513(benchmark::State& state) {
  MinStatistics estimator;
  estimator.init(512.0f / kRate, 513);
  std::vector<float> power = Noise(513 * 64, 1.0f), noise(513);
  for (float& p : power) p = p * p;
  size_t frame = 0;
  for (auto _ : state) {
    estimator.process_frame(&power[(frame++ % 64) * 513], noise.data());
    benchmark::DoNotOptimize(noise.data());
  }
}
BENCHMARK(BM_ProcessFrame513)->Unit(benchmark::kMicrosecond);

std::vector<int16_t> Pcm16(size_t n) {
  const std::vector<float> x = Noise(n, 6000.0f);
  std::vector<int16_t> pcm(n);
  for (size_t i = 0; i < n; ++i) pcm[i] = static_cast<int16_t>(std::max(-32768.0f, std::min(32767.0f, x[i])));
  return pcm;
}

void BM_EqzFilter(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  VXEQ eq;
  eq.EqzOpen(kRate, 16);
  eq.EqzSetValue(VX_EQ_ENABLE, 0, 1);
  for (unsigned band = 0; band < 10; ++band) eq.EqzSetValue(VX_EQ_BAND_GAIN, band, 14000 + 1000 * band);
  std::vector<int16_t> frame = Pcm16(static_cast<size_t>(kFrame) * channels);
  for (auto _ : state) {
    benchmark::DoNotOptimize(eq.EqzFilter(frame.data(), frame.data(), kFrame, channels));
  }
  CountFrames(state);
}
BENCHMARK(BM_EqzFilter)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_VxEqExtRun(benchmark::State& state) {
  VxEqExt eq;
  std::vector<int16_t> frame = Pcm16(kFrame);
  for (auto _ : state) {
    eq.Run(kFrame, frame.data());
    benchmark::DoNotOptimize(frame.data());
  }
  CountFrames(state);
}
BENCHMARK(BM_VxEqExtRun)->Unit(benchmark::kMicrosecond);

}  // namespace
