// Runs the noise reducer on float32 mono samples from standard input for the
// numpy/scipy tests; samples and spectra go out as raw float32.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "aurivox/AudioUtility/denoise_profile/fx_denoise.h"
#include "aurivox/AudioUtility/denoise_profile/spec_sub.h"

namespace aurivox {
namespace {

std::vector<float> ReadSamples() {
  const std::vector<char> data((std::istreambuf_iterator<char>(std::cin)),
                               std::istreambuf_iterator<char>());
  std::vector<float> samples(data.size() / 4);
  std::memcpy(samples.data(), data.data(), samples.size() * 4);
  return samples;
}

void Write(const float* data, size_t count) {
  if (count > 0 && std::fwrite(data, sizeof(float), count, stdout) != count) std::exit(3);
}

WAVEFORMATEXTENSIBLE MonoFloat(int rate) {
  WAVEFORMATEXTENSIBLE f{};
  f.Format.wFormatTag = kWaveFormatIeeeFloat;
  f.Format.nChannels = 1;
  f.Format.nSamplesPerSec = static_cast<uint64_t>(rate);
  f.Format.nAvgBytesPerSec = 4u * static_cast<uint64_t>(rate);
  f.Format.nBlockAlign = 4;
  f.Format.wBitsPerSample = 32;
  return f;
}

void SetInt(FxDeNoise* d, int32_t id, int32_t value) {
  if (d->SetParamValue(id, &value) != 0) std::exit(4);
}

// A processor whose noise estimate stays 0: every gain below the roll-off is 1.
class NoiselessSpecSub : public SpecSub {
 protected:
  void EstimateNoise(const float*, float* noise) override {
    std::fill(noise, noise + bins(), 0.0f);
  }
};

// track RATE: a profile learner fed 512-sample blocks; the profile (513 dB
// values) after every block.
int Track(int rate) {
  const std::vector<float> x = ReadSamples();
  FxDeNoise learner;
  if (learner.SetInputType(MonoFloat(rate)) != 0) return 2;
  int32_t size = 0;
  learner.GetParamValue(DENOISE_PARAM_PROFILE_SIZE, &size);
  std::vector<uint8_t> record(static_cast<size_t>(size));
  for (size_t at = 0; at + 512 <= x.size(); at += 512) {
    char* planes[1] = {reinterpret_cast<char*>(const_cast<float*>(&x[at]))};
    int32_t out_bytes = 0;
    learner.ProcessDataMono(planes, 512 * 4, nullptr, out_bytes);
    learner.GetParamValue(DENOISE_PARAM_PROFILE, record.data());
    Write(reinterpret_cast<const float*>(record.data() + 16), (record.size() - 16) / 4);
  }
  return 0;
}

// reconstruct RATE BLOCK: noise held at 0, the output of every block.
int Reconstruct(int rate, int block) {
  const std::vector<float> x = ReadSamples();
  NoiselessSpecSub sub;
  if (sub.set_freq(rate) == 0) return 2;
  sub.set_mode(SpecSub::REMOVE_NOISE);
  std::vector<float> out(static_cast<size_t>(block) + 2048);
  for (size_t at = 0; at < x.size(); at += static_cast<size_t>(block)) {
    const int count = static_cast<int>(std::min<size_t>(block, x.size() - at));
    Write(out.data(), static_cast<size_t>(sub.process_data(&x[at], count, out.data())));
  }
  return 0;
}

// denoise RATE SENSITIVITY LEVEL LEAD BLOCK: as the processing instance runs
// it: a learner in mode 1 takes the first LEAD samples, its profile is loaded
// into the denoiser (mode 0), which takes everything in BLOCK-sample blocks
// in place, draining before the last one.
int Denoise(int rate, int sensitivity, int level, size_t lead, int block) {
  std::vector<float> x = ReadSamples();
  FxDeNoise learner, denoiser;
  if (learner.SetInputType(MonoFloat(rate)) != 0 || denoiser.SetInputType(MonoFloat(rate)) != 0)
    return 2;
  SetInt(&learner, DENOISE_PARAM_MODE, 1);
  SetInt(&denoiser, DENOISE_PARAM_MODE, 0);
  SetInt(&denoiser, DENOISE_PARAM_SENSITIVITY, sensitivity);
  SetInt(&denoiser, DENOISE_PARAM_LEVEL, level);

  std::vector<float> lead_block(x.begin(), x.begin() + std::min(lead, x.size()));
  char* lead_planes[1] = {reinterpret_cast<char*>(lead_block.data())};
  int32_t out_bytes = 0;
  learner.ProcessDataMono(lead_planes, static_cast<int32_t>(lead_block.size() * 4), nullptr,
                          out_bytes);
  int32_t size = 0;
  learner.GetParamValue(DENOISE_PARAM_PROFILE_SIZE, &size);
  std::vector<uint8_t> record(static_cast<size_t>(size));
  learner.GetParamValue(DENOISE_PARAM_PROFILE, record.data());
  if (denoiser.SetParamValue(DENOISE_PARAM_PROFILE, record.data()) != 0) return 5;

  std::vector<float> frame(static_cast<size_t>(block) + static_cast<size_t>(rate));
  for (size_t at = 0; at < x.size(); at += static_cast<size_t>(block)) {
    const size_t count = std::min<size_t>(block, x.size() - at);
    if (at + count == x.size()) {
      uint8_t on = 1;
      denoiser.SetParamValue(DENOISE_PARAM_DRAIN, &on);
    }
    std::copy(x.begin() + at, x.begin() + at + count, frame.begin());
    char* planes[1] = {reinterpret_cast<char*>(frame.data())};
    denoiser.ProcessDataMono(planes, static_cast<int32_t>(count * 4), planes, out_bytes);
    Write(frame.data(), static_cast<size_t>(out_bytes / 4));
  }
  return 0;
}

// estimate RATE INIT: a processor sized by set_freq (INIT 0) or by init
// (INIT 1) analyses everything in 480-sample blocks; out: the hop, the
// window's sum and sum of squares, then the noise estimate of every bin (dB).
int Estimate(int rate, bool by_increment) {
  const std::vector<float> x = ReadSamples();
  SpecSub sub;
  if ((by_increment ? sub.init(rate) : sub.set_freq(rate)) == 0) return 2;
  std::vector<float> out(480 + 4096);
  for (size_t at = 0; at + 480 <= x.size(); at += 480) sub.process_data(&x[at], 480, out.data());
  float head[3] = {static_cast<float>(sub.hop()), 0.0f, 0.0f};
  for (float w : sub.window()) {
    head[1] += w;
    head[2] += w * w;
  }
  Write(head, 3);
  std::vector<float> db(static_cast<size_t>(sub.bins()));
  sub.get_noise_spec(db.data());
  Write(db.data(), db.size());
  return 0;
}

}  // namespace
}  // namespace aurivox

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  auto arg = [&](int i) { return i < argc ? std::atoi(argv[i]) : 0; };
  if (command == "track" && argc == 3) return aurivox::Track(arg(2));
  if (command == "reconstruct" && argc == 4) return aurivox::Reconstruct(arg(2), arg(3));
  if (command == "estimate" && argc == 4) return aurivox::Estimate(arg(2), arg(3) != 0);
  if (command == "denoise" && argc == 7)
    return aurivox::Denoise(arg(2), arg(3), arg(4), static_cast<size_t>(arg(5)), arg(6));
  std::fprintf(stderr, "usage: track RATE | reconstruct RATE BLOCK | estimate RATE INIT | denoise RATE S L LEAD BLOCK\n");
  return 1;
}
