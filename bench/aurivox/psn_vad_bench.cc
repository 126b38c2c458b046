// The voice-activity detector per 10 ms frame at 48 kHz (with "RTF" the
// processing time over the audio's duration), and one step of its network
// alone. The model files sit beside this program.
#include <libgen.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "aurivox/AudioUtility/psn_vad.h"
#include "aurivox/platform/nn/net.h"

namespace {

using namespace aurivox;

// Voiced bursts (a 150 Hz pulse train through a resonance) over quiet noise.
std::vector<short> Voice(size_t samples) {
  std::mt19937 rng(11);
  std::normal_distribution<float> noise(0.0f, 100.0f);
  std::vector<short> x(samples);
  float y1 = 0, y2 = 0;
  for (size_t i = 0; i < samples; ++i) {
    const bool on = (i / 24000) % 2 == 0;
    const float pulse = on && i % 320 == 0 ? 20000.0f : 0.0f;
    const float y = pulse + 1.8f * y1 - 0.9f * y2;
    y2 = y1;
    y1 = y;
    x[i] = static_cast<short>(std::max(-32000.0f, std::min(32000.0f, 0.05f * y + noise(rng))));
  }
  return x;
}

void BM_PsnVadCompute48k(benchmark::State& state) {
  std::unique_ptr<PsnVAD> vad(CreatePsnVAD(48000));
  if (!vad) {
    state.SkipWithError("no model beside the program");
    return;
  }
  const std::vector<short> audio = Voice(48000 * 10);
  std::vector<short> out(480);
  size_t at = 0;
  for (auto _ : state) {
    float gain = 1;
    benchmark::DoNotOptimize(vad->Compute(audio.data() + at, 480, out.data(), gain, true));
    at = (at + 480) % audio.size();
  }
  state.counters["RTF"] = benchmark::Counter(static_cast<double>(state.iterations()) * 0.01,
                                             benchmark::Counter::kIsRate |
                                                 benchmark::Counter::kInvert);
}
BENCHMARK(BM_PsnVadCompute48k)->Unit(benchmark::kMicrosecond);

std::string ModelFile(const char* suffix) {
  char path[4096] = {0};
  if (readlink("/proc/self/exe", path, sizeof path - 1) <= 0) return "";
  std::ifstream in(std::string(dirname(path)) + "/psnvad_enc" + suffix, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ScramblePsnVadModel(reinterpret_cast<unsigned char*>(&data[0]), data.size());
  return data;
}

void BM_PsnVadNetworkStep(benchmark::State& state) {
  nn::Net net;
  const std::string text = ModelFile(".param");
  const std::string bin = ModelFile(".bin");
  std::vector<float> weights(bin.size() / 4 + 1);
  std::copy(bin.begin(), bin.end(), reinterpret_cast<char*>(weights.data()));
  if (net.load_param_mem(text.c_str()) != 0 ||
      net.load_model(reinterpret_cast<const unsigned char*>(weights.data()), bin.size()) < 0) {
    state.SkipWithError("model not loaded");
    return;
  }
  std::vector<float> features(40, -60.0f), states(256, 0.0f);
  const char* names[4] = {"strided_slice:0", "strided_slice_1:0", "strided_slice_2:0",
                          "strided_slice_3:0"};
  for (auto _ : state) {
    nn::Extractor ex = net.create_extractor();
    ex.input("signal:0", nn::Mat(40, features.data()));
    for (int k = 0; k < 4; ++k) ex.input(names[k], nn::Mat(64, states.data() + 64 * k));
    nn::Mat prediction, out_state;
    ex.extract("prediction:0", prediction);
    ex.extract("out_state:0", out_state);
    std::copy(out_state.data(), out_state.data() + 256, states.begin());
    benchmark::DoNotOptimize(prediction.data());
  }
}
BENCHMARK(BM_PsnVadNetworkStep)->Unit(benchmark::kMicrosecond);

}  // namespace
