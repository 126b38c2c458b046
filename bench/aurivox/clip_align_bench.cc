// The converter the clip aligner uses (48 kHz 16-bit stereo to 8 kHz float
// mono) per 10 ms frame, with "RTF" the processing time over the audio's
// duration; and feeding plus analysing two clips of the delay estimator's
// window (2 s) and of its relationship check (30 s).
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "aurivox/AudioUtility/clip_align/vx_mul_cam.h"
#include "aurivox/AudioUtility/convert/format_converter.h"

namespace {

using namespace aurivox;

// Tone bursts of changing pitch over quiet noise at 8 kHz.
std::vector<float> Bursts(size_t samples) {
  std::mt19937 rng(35);
  std::normal_distribution<float> noise(0.0f, 0.001f);
  std::uniform_real_distribution<float> pitch(200.0f, 3500.0f);
  std::vector<float> x(samples);
  float f = pitch(rng);
  for (size_t i = 0; i < samples; ++i) {
    if (i % 400 == 0) f = pitch(rng);
    x[i] = ((i % 400) < 250 ? 0.3f : 0.0f) * std::sin(6.2831853f * f * i / 8000.0f) + noise(rng);
  }
  return x;
}

void BM_ConvertStereo48kTo8kMonoFloat(benchmark::State& state) {
  FormatConverter converter;
  converter.set_input_format(MakeWaveFormat(1, 2, 48000, 16));
  converter.set_output_format(MakeWaveFormat(3, 1, 8000, 32));
  std::vector<int16_t> frame(480 * 2);
  for (size_t i = 0; i < frame.size(); ++i)
    frame[i] = static_cast<int16_t>(8000 * std::sin(0.0576 * static_cast<double>(i / 2)));
  std::vector<uint8_t> out(4096);
  for (auto _ : state) {
    benchmark::DoNotOptimize(converter.state()->run(frame.data(), 1920, out.data()));
    benchmark::ClobberMemory();
  }
  state.counters["RTF"] = benchmark::Counter(static_cast<double>(state.iterations()) * 0.01,
                                             benchmark::Counter::kIsRate |
                                                 benchmark::Counter::kInvert);
}
BENCHMARK(BM_ConvertStereo48kTo8kMonoFloat);

void BM_AlignTwoClips(benchmark::State& state) {
  const size_t samples = static_cast<size_t>(state.range(0)) * 8000;
  const std::vector<float> first = Bursts(samples);
  std::vector<float> second(384, 0.0f);
  second.insert(second.end(), first.begin(), first.end() - 384);
  VXMulCam engine;
  engine.init();
  engine.set_input_format(MakeWaveFormat(3, 1, 8000, 32));
  for (auto _ : state) {
    engine.reset();
    uint32_t id = 0;
    for (const std::vector<float>* clip : std::vector<const std::vector<float>*>{&first, &second}) {
      engine.start_clip(id, id, 0, 0);
      engine.process_data(clip->data(), static_cast<uint32_t>(clip->size() * 4));
      engine.end_clip();
      ++id;
    }
    engine.analyze(false);
    benchmark::DoNotOptimize(engine.get_group_count());
  }
}
BENCHMARK(BM_AlignTwoClips)->Arg(2)->Arg(30)->Unit(benchmark::kMillisecond);

}  // namespace
