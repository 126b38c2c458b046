// Real-time factor of the signal blocks: processing time over the duration
// of the audio processed, for 10 ms frames at the rates the library uses.
// The "RTF" counter is that factor (0.01 means 1 % of real time).
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "aurivox/AudioUtility/aud_feature_extractor.h"
#include "aurivox/AudioUtility/fft_real_fix_len.h"
#include "aurivox/AudioUtility/pitch_detector.h"
#include "aurivox/AudioUtility/platform/transform.h"
#include "aurivox/AudioUtility/resample.h"
#include "aurivox/AudioUtility/volume_adjustment.h"

namespace {

using namespace aurivox;

void SetRealTimeFactor(benchmark::State& state, double seconds_per_iteration) {
  state.counters["RTF"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * seconds_per_iteration,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

std::vector<float> Tone(int count, int rate, float amplitude) {
  std::vector<float> x(count);
  for (int i = 0; i < count; ++i)
    x[i] = amplitude * static_cast<float>(std::sin(2 * M_PI * 440.0 * i / rate) +
                                          0.3 * std::sin(2 * M_PI * 1330.0 * i / rate));
  return x;
}

void InitMonoConverter(Resample* r, int in_rate, int out_rate, int format) {
  r->input_rate = in_rate;
  r->output_rate = out_rate;
  r->input_channels = r->output_channels = 1;
  r->input_format = r->output_format = format;
  r->float_samples = format == 4;
  r->init();
}

// The analysis converter: 48000 Hz float mono to 8000 Hz, one 10 ms frame.
void BM_Resample48kTo8kFrame(benchmark::State& state) {
  Resample r;
  InitMonoConverter(&r, 48000, 8000, 4);
  const std::vector<float> in = Tone(480, 48000, 0.5f);
  std::vector<float> out(r.estimateOutputSize(480 * 4) / 4);
  for (auto _ : state) benchmark::DoNotOptimize(r.run(in.data(), 480 * 4, out.data()));
  SetRealTimeFactor(state, 0.01);
}
BENCHMARK(BM_Resample48kTo8kFrame);

// The fallback path: 44100 Hz 16-bit mono to 8000 Hz.
void BM_Resample44k1To8kFrame(benchmark::State& state) {
  Resample r;
  InitMonoConverter(&r, 44100, 8000, 2);
  const std::vector<float> tone = Tone(441, 44100, 10000.0f);
  std::vector<int16_t> in(tone.begin(), tone.end());
  std::vector<int16_t> out(r.estimateOutputSize(441 * 2) / 2);
  for (auto _ : state) benchmark::DoNotOptimize(r.run(in.data(), 441 * 2, out.data()));
  SetRealTimeFactor(state, 0.01);
}
BENCHMARK(BM_Resample44k1To8kFrame);

// Stereo 16-bit at 48000 Hz, +6 dB, so the limiter works on every frame.
void BM_VolumeAndLimiterFrame(benchmark::State& state) {
  VolumeAdjustment v;
  v.VXVBInit(0x600, 48000, 16);
  v.VXVBSetVolume(0x600, 6.0f);
  const std::vector<float> tone = Tone(960, 48000, 25000.0f);
  std::vector<int16_t> source(tone.begin(), tone.end());
  std::vector<int16_t> frame(source);
  for (auto _ : state) {
    frame = source;
    benchmark::DoNotOptimize(v.VXVBProcess(reinterpret_cast<uint8_t*>(frame.data()),
                                           reinterpret_cast<uint8_t*>(frame.data()), 480));
  }
  SetRealTimeFactor(state, 0.01);
}
BENCHMARK(BM_VolumeAndLimiterFrame);

// The voice detector's 400-point DFT, once per 10 ms frame.
void BM_Dft400Frame(benchmark::State& state) {
  std::string error;
  std::unique_ptr<Dft> dft = Dft::Create(400, &error);
  const std::vector<float> in = Tone(400, 48000, 0.5f);
  for (auto _ : state) benchmark::DoNotOptimize(dft->Forward(in.data()));
  SetRealTimeFactor(state, 0.01);
}
BENCHMARK(BM_Dft400Frame);

// FFT forward and inverse of 1024 points, once per 10 ms frame.
void BM_Fft1024RoundTripFrame(benchmark::State& state) {
  std::string error;
  std::unique_ptr<Fft> fft = Fft::Create(1024, &error);
  const std::vector<float> in = Tone(1024, 48000, 0.5f);
  std::vector<float> back(1024);
  for (auto _ : state) {
    fft->Forward(in.data());
    benchmark::DoNotOptimize(fft->Inverse(back.data()));
  }
  SetRealTimeFactor(state, 0.01);
}
BENCHMARK(BM_Fft1024RoundTripFrame);

// The fixed-length real FFT of the pitch detector, once per 10 ms frame.
void BM_FixedLengthFft2048Frame(benchmark::State& state) {
  FFTRealFixLen<11> fft;
  const std::vector<float> in = Tone(2048, 48000, 0.5f);
  std::vector<float> out(2048);
  for (auto _ : state) {
    fft.do_fft(out.data(), in.data());
    benchmark::DoNotOptimize(out.data());
  }
  SetRealTimeFactor(state, 0.01);
}
BENCHMARK(BM_FixedLengthFft2048Frame);

// Pitch detection on 480-sample blocks at 48000 Hz: one analysis per block.
void BM_PitchDetectorFrame(benchmark::State& state) {
  PitchDetector detector(48000);
  const std::vector<float> tone = Tone(480, 48000, 10000.0f);
  std::vector<int16_t> block(tone.begin(), tone.end());
  float f, e, c;
  for (int i = 0; i < 5; ++i)
    detector.process(reinterpret_cast<const unsigned char*>(block.data()), 480, f, e, c);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        detector.process(reinterpret_cast<const unsigned char*>(block.data()), 480, f, e, c));
  }
  SetRealTimeFactor(state, 0.01);
}
BENCHMARK(BM_PitchDetectorFrame);

// The speech decision runs once per second of 8000 Hz audio; the factor
// spreads it over that second's hundred 10 ms frames.
void BM_SpeechClassifierSecond(benchmark::State& state) {
  AudFeatureExtractor extractor;
  extractor.Init();
  std::vector<float> second = Tone(8000, 8000, 0.9f);
  for (int i = 0; i < 8000; ++i) second[i] *= 0.5f + 0.5f * static_cast<float>(std::sin(2 * M_PI * 4.0 * i / 8000));
  for (auto _ : state) benchmark::DoNotOptimize(extractor.SpeechDetermination(second.data(), 8000));
  SetRealTimeFactor(state, 1.0);
}
BENCHMARK(BM_SpeechClassifierSecond);

}  // namespace
