#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "aurivox/AudioUtility/aud_feature_extractor.h"
#include "aurivox/AudioUtility/fft_real_fix_len.h"
#include "aurivox/AudioUtility/pitch_detector.h"
#include "aurivox/AudioUtility/platform/transform.h"
#include "probe_commands.h"

namespace aurivox {
namespace probe {
namespace {

// fft|dft N [inverse]: blocks of N floats in; N + 2 packed floats out per
// block, or with "inverse" the N floats that the inverse gives back.
int RunTransform(const std::vector<std::string>& a, bool power_of_two) {
  const unsigned n = static_cast<unsigned>(std::stoul(a[0]));
  std::string error;
  std::unique_ptr<Transform> t;
  if (power_of_two)
    t = Fft::Create(n, &error);
  else
    t = Dft::Create(n, &error);
  if (!t) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const bool inverse = a.size() > 1 && a[1] == "inverse";
  const std::vector<float> in = ReadValues<float>();
  std::vector<float> back(n);
  for (size_t off = 0; off + n <= in.size(); off += n) {
    if (t->Forward(in.data() + off) != 0) return 1;
    if (inverse) {
      if (t->Inverse(back.data()) != 0) return 1;
      WriteAll(back.data(), n * 4);
    } else {
      WriteAll(t->output(), (n + 2) * 4);
    }
  }
  return 0;
}

template <int kBits>
int RunFixLen(bool inverse) {
  FFTRealFixLen<kBits> fft;
  constexpr int n = 1 << kBits;
  const std::vector<float> in = ReadValues<float>();
  std::vector<float> spectrum(n), back(n);
  for (size_t off = 0; off + n <= in.size(); off += n) {
    fft.do_fft(spectrum.data(), in.data() + off);
    if (inverse) {
      fft.do_ifft(spectrum.data(), back.data());
      fft.rescale(back.data());
      WriteAll(back.data(), n * 4);
    } else {
      WriteAll(spectrum.data(), n * 4);
    }
  }
  return 0;
}

// fixfft BITS [inverse], for the lengths the blocks use.
int FixLen(const std::vector<std::string>& a) {
  const bool inverse = a.size() > 1 && a[1] == "inverse";
  switch (std::stoi(a[0])) {
    case 8: return RunFixLen<8>(inverse);
    case 10: return RunFixLen<10>(inverse);
    case 11: return RunFixLen<11>(inverse);
    default: return 2;
  }
}

// pitch RATE: int16 mono in, fed in blocks of the hop; one line
// "frequency error centroid" per block.
int Pitch(const std::vector<std::string>& a) {
  PitchDetector detector(std::stoi(a[0]));
  const std::vector<uint8_t> in = ReadAll();
  const size_t block = PitchDetector::kHop * 2;
  for (size_t off = 0; off + block <= in.size(); off += block) {
    float frequency, error, centroid;
    const int status = detector.process(in.data() + off, PitchDetector::kHop, frequency, error,
                                        centroid);
    if (status != 0) return 1;
    std::printf("%.6g %.6g %.6g\n", frequency, error, centroid);
  }
  return 0;
}

// features: float 8000 Hz mono in, decided second by second after scaling
// each second to a peak of 1 (as the analysis does); one line per second:
// decision, broadband, ratio, V2, V3, V4, V1, E4, a1, b1, a2, b2.
int Features(const std::vector<std::string>&) {
  AudFeatureExtractor extractor;
  if (!extractor.Init()) return 1;
  std::vector<float> in = ReadValues<float>();
  const size_t second = AudFeatureExtractor::kRate;
  for (size_t off = 0; off + second <= in.size(); off += second) {
    float* x = in.data() + off;
    float peak = 0.0f;
    for (size_t i = 0; i < second; ++i) peak = std::max(peak, std::fabs(x[i]));
    if (peak > 0.0f) {
      for (size_t i = 0; i < second; ++i) x[i] /= peak;
    }
    const bool speech = extractor.SpeechDetermination(x, static_cast<int>(second));
    const SpeechFeatures& f = extractor.last_features();
    std::printf("%d %d %.7g %.7g %.7g %.7g %.7g %.7g %.7g %.7g %.7g %.7g\n", speech, f.broadband,
                f.low_energy_ratio, f.delta3_variance, f.cepstral3_variance, f.delta4_variance,
                f.cepstral1_variance, f.modulation_4hz, f.a1, f.b1, f.a2, f.b2);
  }
  return 0;
}

}  // namespace

void AddSpectralCommands(std::map<std::string, Command>* c) {
  (*c)["fft"] = {1, [](const std::vector<std::string>& a) { return RunTransform(a, true); }};
  (*c)["dft"] = {1, [](const std::vector<std::string>& a) { return RunTransform(a, false); }};
  (*c)["fixfft"] = {1, FixLen};
  (*c)["pitch"] = {1, Pitch};
  (*c)["features"] = {0, Features};
}

}  // namespace probe
}  // namespace aurivox
