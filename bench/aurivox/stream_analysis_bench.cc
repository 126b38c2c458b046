// The once-a-second analyses (render, microphone, remaining noise) and the
// two-second sync-tone search at 48 kHz, with "RTF" the processing time over
// the audio's duration. Compare with BM_FeatureExtractorSecond, the speech
// classifier alone on the same second after resampling to 8 kHz.
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

#include "aurivox/AudioUtility/aud_feature_extractor.h"
#include "aurivox/AudioUtility/audio_adjuster_linux.h"
#include "aurivox/AudioUtility/resample.h"
#include "aurivox/tests/signals.h"

namespace {

using namespace aurivox;

constexpr int kRate = 48000;

class AnalysedInstance : public AudioAdjusterLinux {
 public:
  using AudioAutoVolumeAdjuster::analyze_mic_after_aec_stream_webinar;
  using AudioAutoVolumeAdjuster::analyze_spk_stream;
  using AudioAutoVolumeAdjuster::estimate_remain_noiseDb;
  using AudioAutoVolumeAdjuster::find_sync_signal_start_point;
  using AudioAutoVolumeAdjuster::m_analysis2;
  using AudioAutoVolumeAdjuster::m_analysis_seconds;
  using AudioAutoVolumeAdjuster::m_capture_history;
  using AudioAutoVolumeAdjuster::m_continuous_noise_count;
  using AudioAutoVolumeAdjuster::m_output_history;
  using AudioAutoVolumeAdjuster::m_output_history_pos;
  using AudioAutoVolumeAdjuster::m_render_float;
};

std::vector<float> Second(uint32_t seed) {
  const std::vector<int16_t> s = ToneBursts(kRate, 1.0, 300, 3000, seed);
  std::vector<float> f(s.size());
  for (size_t i = 0; i < s.size(); ++i) f[i] = s[i] / 32768.0f;
  return f;
}

void BM_AnalysedSecond48k(benchmark::State& state) {
  AnalysedInstance instance;
  instance.set_format(16, 1, kRate);
  const std::vector<float> x = Second(3);
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(x.begin(), x.end(), instance.m_render_float.begin());
    std::copy(x.begin(), x.end(), instance.m_capture_history[0].begin());
    std::copy(x.begin(), x.end(), instance.m_analysis2.begin());
    std::copy(x.begin(), x.end(), instance.m_output_history[0].begin());
    instance.m_output_history_pos = kRate;
    instance.m_analysis_seconds = 0;  // the hum search stays on
    instance.m_continuous_noise_count = 0;
    state.ResumeTiming();
    float level = 0.0f;
    bool speech = false;
    benchmark::DoNotOptimize(instance.analyze_spk_stream(&level));
    instance.analyze_mic_after_aec_stream_webinar(&speech);
    instance.estimate_remain_noiseDb();
  }
  state.counters["RTF"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AnalysedSecond48k)->Unit(benchmark::kMicrosecond);

void BM_ToneSearch2s48k(benchmark::State& state) {
  AnalysedInstance instance;
  std::vector<float> x(2 * kRate, 0.0f);
  for (int i = 30000; i < 40000; ++i) x[i] = 0.2f * std::sin(2.0f * static_cast<float>(M_PI) * 516.0f * i / kRate);
  for (auto _ : state)
    benchmark::DoNotOptimize(instance.find_sync_signal_start_point(x.data(), static_cast<int>(x.size()), false, 1000));
  state.counters["RTF"] = benchmark::Counter(static_cast<double>(state.iterations()) * 2.0,
                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ToneSearch2s48k)->Unit(benchmark::kMicrosecond);

void BM_FeatureExtractorSecond(benchmark::State& state) {
  Resample converter;
  converter.input_rate = kRate;
  converter.output_rate = 8000;
  converter.input_channels = converter.output_channels = 1;
  converter.input_format = converter.output_format = 4;
  converter.float_samples = true;
  converter.init();
  const std::vector<float> x = Second(3);
  std::vector<float> low(2 * kRate);
  const int m = static_cast<int>(converter.run(x.data(), static_cast<long>(x.size()) * 4, low.data()) / 4);
  AudFeatureExtractor extractor;
  extractor.Init();
  for (auto _ : state) benchmark::DoNotOptimize(extractor.SpeechDetermination(low.data(), m));
  state.counters["RTF"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FeatureExtractorSecond)->Unit(benchmark::kMicrosecond);

}  // namespace
