#include "aurivox/AudioUtility/aud_feature_extractor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <utility>

#include "aurivox/AudioUtility/speech_models.h"
#include "aurivox/AudioUtility/try_alloc.h"

namespace aurivox {
namespace {

constexpr float kEnergyFloor = 1.1920929e-7f;  // 2^-23
constexpr float kCepstralPi = 3.1416f;          // as the models were trained
constexpr int kKernelTaps = 61;

// Band-pass over band-energy trajectories at 80 frames per second, around
// 4 to 6 Hz; symmetric, h[60 - l] = h[l].
constexpr float kHalfKernel[31] = {
    -0.035643395f,  -0.00872936659f, -0.00638877461f, -0.00213888846f, 0.00280491519f,
    0.00705682766f, 0.00934571121f,  0.00907919277f,  0.00659811636f,  0.00317517575f,
    0.000681729696f, 0.000926007924f, 0.0049812682f,  0.0125749921f,   0.0219524894f,
    0.0301075298f,  0.0335907526f,   0.029473044f,    0.0164453853f,   -0.00453192135f,
    -0.0300156418f, -0.0547025837f,  -0.072523132f,   -0.0782269165f,  -0.0687714145f,
    -0.044402115f,  -0.00881749205f, 0.0313926898f,   0.0682208389f,   0.0939936861f,
    0.103253059f};

float filter_kernel(int l) { return kHalfKernel[l <= 30 ? l : 60 - l]; }

// Feature normalisation of the two observation vectors.
constexpr float kRatioMean = 0.395192f, kRatioScale = 0.169229f;
constexpr float kV2Mean = 2.575561f, kV2Scale = 2.446194f;
constexpr float kV3Mean = 19.45325f, kV3Scale = 16.756227f;
constexpr float kV4Mean = 1.288764f, kV4Scale = 1.115832f;
constexpr float kV1Mean = 45.543434f, kV1Scale = 45.556873f;
constexpr float kE4Mean = 533.86334f, kE4Scale = 335.79263f;
constexpr float kMinModulationEnergy = 80.0f;

std::unique_ptr<VXSD_CHMM> MakeModel(const SpeechModelParams& p) {
  std::unique_ptr<VXSD_CHMM> model(new (std::nothrow) VXSD_CHMM());
  if (!model || !model->SetNumStateMixture(1, p.mixtures, p.dimensions)) return nullptr;
  const float zero = 0.0f;
  if (!model->InitHMMByParas(1, p.mixtures, p.dimensions, &zero, p.constants, &zero, p.means,
                             p.deviations, 0.0f))
    return nullptr;
  return model;
}

std::vector<float> Hamming(int n) {
  std::vector<float> w(n);
  for (int i = 0; i < n; ++i) w[i] = static_cast<float>(0.54 - 0.46 * std::cos(2 * M_PI * i / (n - 1)));
  return w;
}

float Variance(const std::vector<std::vector<float>>& rows, int count, int column) {
  std::vector<float> values(count);
  for (int t = 0; t < count; ++t) values[t] = rows[t][column];
  float variance = 0.0f;
  AudFeatureExtractor::StandardDeviation(values.data(), count, variance);
  return variance;
}

float FilterSum(const std::vector<float>& weights, const float* spectrum, int last_bin) {
  float s = 0.0f;
  for (int k = 0; k < last_bin; ++k) s += weights[k] * spectrum[k];
  return s;
}

// Energies in dB of each filter over bins 0 .. bins - 2 (the last bin always
// has weight 0); a sum of 0 counts as 2^-23.
void FilterEnergiesDb(const std::vector<std::vector<float>>& bank, const float* power, int bins,
                      float* out) {
  for (size_t j = 0; j < bank.size(); ++j) {
    float s = FilterSum(bank[j], power, bins - 1);
    if (s == 0.0f) s = kEnergyFloor;
    out[j] = 20.0f * std::log10(s);
  }
}

}  // namespace

AudFeatureExtractor::AudFeatureExtractor()
    : fft1024_(new FFTRealFixLen<10>()), fft256_(new FFTRealFixLen<8>()) {}

AudFeatureExtractor::~AudFeatureExtractor() {
  DeInit();
  DeInitTriFilterBanks();
}

bool AudFeatureExtractor::Init() {
  DeInit();
  features_ = SpeechFeatures();
  hamming1000_ = Hamming(1000);
  hamming200_ = Hamming(200);
  if (!TryAssign(&fft_out_, 1024, 0.0f) || !TryAssign(&fft_in_, 1024, 0.0f)) return false;
  echo_level_ = -100.0f;
  echo_bin_ = 0;
  echo_count_ = 0;
  return InitGMM();
}

bool AudFeatureExtractor::InitGMM() {
  cepstral_filters_ = BuildTriangles(1024, kRate, kBins, kBands);
  modulation_filters_ = BuildTriangles(256, kRate, kModBins, kBands);
  speech1_ = MakeModel(kSpeechModel1);
  nonspeech1_ = MakeModel(kNonSpeechModel1);
  speech2_ = MakeModel(kSpeechModel2);
  nonspeech2_ = MakeModel(kNonSpeechModel2);
  return speech1_ && nonspeech1_ && speech2_ && nonspeech2_ && !cepstral_filters_.empty() &&
         !modulation_filters_.empty();
}

void AudFeatureExtractor::DeInit() {
  cepstral_filters_.clear();
  modulation_filters_.clear();
  speech1_.reset();
  nonspeech1_.reset();
  speech2_.reset();
  nonspeech2_.reset();
  FFT_deallocate();
  hamming1000_.clear();
  hamming200_.clear();
  fft_out_.clear();
  fft_in_.clear();
}

void AudFeatureExtractor::GenerateTriFilterIdx(int fft_length, int rate, int filters,
                                               int* edges) {
  const int mel_max = static_cast<int>(2595.0 * std::log10(1.0 + (rate / 2.0) / 700.0));
  const float step = static_cast<float>(mel_max) / (filters + 1);
  for (int i = 0; i <= filters; ++i) {
    edges[i] = static_cast<int>((std::pow(10.0, i * step / 2595.0) - 1.0) * 700.0 / rate *
                                    fft_length + 1.0);
  }
  edges[filters + 1] = fft_length / 2;
}

void AudFeatureExtractor::GenerateTriFilter(float* weights, int bins, int left, int centre,
                                            int right) {
  for (int k = 0; k < bins; ++k) {
    float w = 0.0f;
    if (k >= left && k <= right) {
      if (k <= centre) {
        w = centre - left < 1 ? 0.0f : static_cast<float>(k - left) / (centre - left);
      } else {
        w = centre == right ? 0.0f : 1.0f - static_cast<float>(k - centre) / (right - centre);
      }
    }
    weights[k] = w;
  }
}

std::vector<std::vector<float>> AudFeatureExtractor::BuildTriangles(int fft_length, int rate,
                                                                    int bins, int filters) {
  std::vector<std::vector<float>> bank;
  if (fft_length < 2 || rate <= 0 || bins < 1 || filters < 1) return bank;
  try {
    std::vector<int> edges(filters + 2);
    GenerateTriFilterIdx(fft_length, rate, filters, edges.data());
    bank.assign(filters, std::vector<float>(bins, 0.0f));
    for (int j = 0; j < filters; ++j)
      GenerateTriFilter(bank[j].data(), bins, edges[j], edges[j + 1], edges[j + 2]);
  } catch (const std::bad_alloc&) {
    bank.clear();
  }
  return bank;
}

int AudFeatureExtractor::InitTriFilterBanks(int fft_length, int rate, int bins, int filters) {
  if (!bank_.empty()) return bin_count_;
  bank_ = BuildTriangles(fft_length, rate, bins, filters);
  if (bank_.empty()) return 0;
  edges_.assign(filters + 2, 0);
  GenerateTriFilterIdx(fft_length, rate, filters, edges_.data());
  filter_count_ = filters;
  bin_count_ = bins;
  return bins;
}

void AudFeatureExtractor::DeInitTriFilterBanks() {
  bank_.clear();
  edges_.clear();
  filter_count_ = 0;
  bin_count_ = 0;
}

void AudFeatureExtractor::CalculateFilterBanks(const float* power, float* out) const {
  if (!power || !out) return;
  FilterEnergiesDb(bank_, power, bin_count_, out);
}

void AudFeatureExtractor::CalculateFilterBanks(int fft_length, int rate, const float* power,
                                               int bins, int filters, float* out) const {
  if (!power || !out) return;
  FilterEnergiesDb(BuildTriangles(fft_length, rate, bins, filters), power, bins, out);
}

bool AudFeatureExtractor::FFT_allocate(int frames, int bins) {
  if (frames <= allocated_frames_ && !spectra_.empty() &&
      static_cast<int>(spectra_[0].size()) >= bins)
    return true;
  try {
    spectra_.assign(frames, std::vector<float>(bins, 0.0f));
    cepstra_.assign(frames, std::vector<float>(kCepstra, 0.0f));
    deltas_.assign(frames, std::vector<float>(kCepstra, 0.0f));
  } catch (const std::bad_alloc&) {
    FFT_deallocate();
    return false;
  }
  allocated_frames_ = frames;
  return true;
}

void AudFeatureExtractor::FFT_deallocate() {
  spectra_.clear();
  cepstra_.clear();
  deltas_.clear();
  allocated_frames_ = 0;
}

int AudFeatureExtractor::QueryFFTParas(int fft_length, int frame_length, bool half_overlap,
                                       int count, int& frames, int& bins) {
  frames = 0;
  if (frame_length >= 2 && count > 0)
    frames = half_overlap ? count / (frame_length / 2) - 1 : count / frame_length;
  if (frames < 0) frames = 0;
  bins = fft_length / 2 + 1;
  return bins;
}

void AudFeatureExtractor::Window(int fft_length, int frame_length, const float* samples) {
  std::fill(fft_in_.begin(), fft_in_.end(), 0.0f);
  const std::vector<float>& w = fft_length == 1024 ? hamming1000_ : hamming200_;
  // Frames longer than the window are weighted over its length only.
  const int n = std::min<int>(frame_length, fft_length);
  for (int i = 0; i < n; ++i) fft_in_[i] = i < static_cast<int>(w.size()) ? samples[i] * w[i] : 0.0f;
}

int AudFeatureExtractor::ProcessFFT(int fft_length, int frame_length, bool half_overlap,
                                    const float* samples, int count,
                                    std::vector<std::vector<float>>* frames) {
  if (!samples || !frames || (fft_length != 1024 && fft_length != 256) || fft_in_.empty())
    return 0;
  int T = 0, bins = 0;
  QueryFFTParas(fft_length, frame_length, half_overlap, count, T, bins);
  const int hop = half_overlap ? frame_length / 2 : frame_length;
  try {
    if (static_cast<int>(frames->size()) < T) frames->resize(T);
    for (int t = 0; t < T; ++t) (*frames)[t].resize(std::max<size_t>((*frames)[t].size(), bins));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  const int half = fft_length / 2;
  for (int t = 0; t < T; ++t) {
    Window(fft_length, frame_length, samples + static_cast<size_t>(t) * hop);
    if (fft_length == 1024)
      fft1024_->do_fft(fft_out_.data(), fft_in_.data());
    else
      fft256_->do_fft(fft_out_.data(), fft_in_.data());
    float* slots = (*frames)[t].data();
    slots[0] = fft_out_[0];
    for (int k = 1; k < half; ++k)
      slots[k] = std::sqrt(fft_out_[k] * fft_out_[k] + fft_out_[half + k] * fft_out_[half + k]);
    slots[half] = 0.0f;
  }
  return T;
}

void AudFeatureExtractor::AnalysisMagnitude(const std::vector<std::vector<float>>& frames,
                                            int frame_count, int bins, int* counts) const {
  const int skip = static_cast<int>(bins * 0.33);
  std::vector<float> sorted(bins);
  for (int t = 0; t < frame_count; ++t) {
    std::copy(frames[t].begin(), frames[t].begin() + bins, sorted.begin());
    std::fill(sorted.begin(), sorted.begin() + skip, 0.0f);
    std::sort(sorted.begin(), sorted.end(), std::greater<float>());
    int n = 0;
    if (sorted[0] > 0.0f) {
      while (n < bins && sorted[n] > 0.7f * sorted[0]) ++n;
    }
    counts[t] = n;
  }
}

void AudFeatureExtractor::CalculateMFCC(int fft_length, int rate,
                                        const std::vector<std::vector<float>>& frames,
                                        int frame_count, int bins, int filters, int coefficients,
                                        std::vector<std::vector<float>>* cepstra,
                                        const std::vector<std::vector<float>>* prebuilt) const {
  std::vector<std::vector<float>> own;
  if (!prebuilt) {
    own = BuildTriangles(fft_length, rate, bins, filters);
    prebuilt = &own;
  }
  if (static_cast<int>(prebuilt->size()) < filters) return;
  std::vector<float> log_energy(filters);
  for (int t = 0; t < frame_count; ++t) {
    for (int j = 0; j < filters; ++j) {
      const float s = FilterSum((*prebuilt)[j], frames[t].data(), bins - 1);
      // A silent band would give ln 0.
      log_energy[j] = std::log(std::max(s * s, kEnergyFloor));
    }
    for (int c = 0; c < coefficients; ++c) {
      float sum = 0.0f;
      for (int j = 0; j < filters; ++j)
        sum += log_energy[j] * std::cos((c + 1) * kCepstralPi * (j + 0.5f) / filters);
      (*cepstra)[t][c] = sum;
    }
  }
}

void AudFeatureExtractor::DeltaFunction(const std::vector<std::vector<float>>& x, int T,
                                        int coefficients,
                                        std::vector<std::vector<float>>* deltas) const {
  for (int t = 0; t < T; ++t) {
    const bool early = t < 2;
    const bool late = t >= T - 2;
    for (int c = 0; c < coefficients; ++c) {
      const float now = x[t][c];
      const float p2 = early ? now : x[t - 2][c];
      const float p1 = early ? now : x[t - 1][c];
      const float n1 = late ? now : x[t + 1][c];
      const float n2 = late ? now : x[t + 2][c];
      (*deltas)[t][c] = (-2.0f * p2 - p1 + n1 + 2.0f * n2) / 10.0f;
    }
  }
}

void AudFeatureExtractor::CalculateInputSideConvolution(const float* x, int n, float* y) {
  if (!x || !y) return;
  for (int t = 0; t < n; ++t) {
    float sum = 0.0f;
    for (int l = 0; l < kKernelTaps && l <= t; ++l) {
      if (x[t - l] > -1e-15f) sum += filter_kernel(l) * x[t - l];
    }
    y[t] = sum;
  }
}

void AudFeatureExtractor::Calculate4HzModulationEnergy(
    int fft_length, int rate, const std::vector<std::vector<float>>& frames, int T, int bins,
    int filters, std::vector<std::vector<float>>* band_energies, float& result,
    const std::vector<std::vector<float>>* prebuilt) const {
  result = 0.0f;
  std::vector<std::vector<float>> own;
  if (!prebuilt) {
    own = BuildTriangles(fft_length, rate, bins, filters);
    prebuilt = &own;
  }
  if (static_cast<int>(prebuilt->size()) < filters || T < 1) return;
  band_energies->assign(filters, std::vector<float>(T, 0.0f));
  for (int t = 0; t < T; ++t) {
    for (int j = 0; j < filters; ++j) {
      const float s = FilterSum((*prebuilt)[j], frames[t].data(), bins);
      (*band_energies)[j][t] = std::log(s * s);
    }
  }
  std::vector<float> y(T);
  double energy = 0.0;
  for (int j = 0; j < filters; ++j) {
    CalculateInputSideConvolution((*band_energies)[j].data(), T, y.data());
    for (float v : y) energy += v * v;
  }
  result = static_cast<float>(energy);
}

bool AudFeatureExtractor::SpeechDetermination(const float* x, int n) {
  features_ = SpeechFeatures();
  if (!x || n < 1000 || !speech1_ || fft_in_.empty()) return false;
  int T = 0, bins = 0;
  QueryFFTParas(1024, 1000, true, n, T, bins);
  if (!FFT_allocate(T, bins)) return false;
  T = ProcessFFT(1024, 1000, true, x, n, &spectra_);
  if (T < 1) return false;

  std::vector<int> counts(T);
  AnalysisMagnitude(spectra_, T, bins, counts.data());
  int strong = 0;
  for (int c : counts) strong += c > 16;
  if (strong > 3) {
    features_.broadband = true;
    return false;
  }

  CalculateMFCC(1024, kRate, spectra_, T, bins, kBands, kCepstra, &cepstra_, &cepstral_filters_);
  DeltaFunction(cepstra_, T, kCepstra, &deltas_);
  features_.cepstral1_variance = Variance(cepstra_, T, 1);
  features_.delta3_variance = Variance(deltas_, T, 3);
  features_.cepstral3_variance = Variance(cepstra_, T, 3);
  features_.delta4_variance = Variance(deltas_, T, 4);
  features_.low_energy_ratio = LSTER(x, n, n, n / 100);

  std::vector<std::vector<float>> modulation_frames, band_energies;
  const int mod_frames = ProcessFFT(256, 200, true, x, n, &modulation_frames);
  Calculate4HzModulationEnergy(256, kRate, modulation_frames, mod_frames, kModBins, kBands,
                               &band_energies, features_.modulation_4hz, &modulation_filters_);

  const float v1[4] = {(features_.low_energy_ratio - kRatioMean) / kRatioScale,
                       (features_.delta3_variance - kV2Mean) / kV2Scale,
                       (features_.cepstral3_variance - kV3Mean) / kV3Scale,
                       (features_.delta4_variance - kV4Mean) / kV4Scale};
  const float v2[2] = {(features_.cepstral1_variance - kV1Mean) / kV1Scale,
                       (features_.modulation_4hz - kE4Mean) / kE4Scale};
  const float* o1 = v1;
  const float* o2 = v2;
  features_.a1 = speech1_->Recognition(1, &o1);
  features_.b1 = nonspeech1_->Recognition(1, &o1);
  features_.a2 = speech2_->Recognition(1, &o2);
  features_.b2 = nonspeech2_->Recognition(1, &o2);
  return IsSpeech(features_);
}

bool AudFeatureExtractor::IsSpeech(const SpeechFeatures& f) {
  return (f.a1 < f.b1 || f.a2 < f.b2) && f.modulation_4hz >= kMinModulationEnergy;
}

int AudFeatureExtractor::SGN(float x) { return x > 0 ? 1 : x < 0 ? -1 : 0; }

float AudFeatureExtractor::ZCR(const float* x, int n) {
  if (!x) return -1.0f;
  if (n < 2) return 0.0f;
  int changes = 0;
  for (int i = 1; i < n; ++i) changes += x[i] * x[i - 1] < 0;
  return static_cast<float>(changes) / (n - 1);
}

float AudFeatureExtractor::STE(const float* x, int n) {
  if (!x) return -1.0f;
  float e = 0.0f;
  for (int i = 0; i < n; ++i) e += x[i] * x[i];
  return e;
}

// Sum over the total / L sub-frames (those within the n samples) of
// SGN(direction x (value of the sub-frame - threshold)) + 1, divided by 2N.
template <typename SubFrame>
float SubFrameVote(const float* x, int n, int total, int sub_frame, int direction,
                   float threshold, SubFrame value) {
  const int N = total / sub_frame;
  float sum = 0.0f;
  for (int i = 0; i < N && (i + 1) * sub_frame <= n; ++i)
    sum += AudFeatureExtractor::SGN(direction * (value(x + i * sub_frame, sub_frame) - threshold)) + 1;
  return sum / (2.0f * N);
}

float AudFeatureExtractor::HZCRR(const float* x, int n, int total, int sub_frame) {
  if (!x) return -1.0f;
  if (sub_frame < 1 || total / sub_frame < 1) return 0.0f;
  return SubFrameVote(x, n, total, sub_frame, 1, 1.5f * ZCR(x, n), ZCR);
}

float AudFeatureExtractor::LSTER(const float* x, int n, int total, int sub_frame) {
  if (!x) return -1.0f;
  if (sub_frame < 1 || total / sub_frame < 1) return 0.0f;
  const float mean_half = 0.5f * STE(x, n) / (total / sub_frame);
  return SubFrameVote(x, n, total, sub_frame, -1, mean_half, STE);
}

float AudFeatureExtractor::StandardDeviation(const float* v, int n, float& variance) {
  variance = 0.0f;
  if (!v || n < 1) return 0.0f;
  double mean = 0.0;
  for (int i = 0; i < n; ++i) mean += v[i];
  mean /= n;
  double var = 0.0;
  for (int i = 0; i < n; ++i) var += (v[i] - mean) * (v[i] - mean);
  variance = static_cast<float>(var / n);
  return static_cast<float>(mean);
}

float AudFeatureExtractor::Entropy(const float* v, int n) {
  if (!v || n < 1) return 0.0f;
  std::map<float, int> occurrences;
  for (int i = 0; i < n; ++i) ++occurrences[v[i]];
  double h = 0.0;
  for (const auto& entry : occurrences) {
    const double p = static_cast<double>(entry.second) / n;
    h -= p * std::log2(p);
  }
  return static_cast<float>(h);
}

void AudFeatureExtractor::CalculateSF(const std::vector<std::vector<float>>& X, int T, int K,
                                      float* out) {
  if (!out) return;
  for (int t = 1; t < T; ++t) {
    float sum = 0.0f;
    for (int k = 0; k < K; ++k) sum += (X[t][k] - X[t - 1][k]) * (X[t][k] - X[t - 1][k]);
    out[t - 1] = sum;
  }
}

bool AudFeatureExtractor::AnalysisEcho(const float* x, int n) {
  if (!x || fft_in_.empty()) return false;
  constexpr int kLevelBins = 220;
  std::vector<std::vector<float>> frames;
  const int T = ProcessFFT(1024, 1024, true, x, n, &frames);
  if (T < 1) return false;
  std::vector<std::vector<float>> D(T, std::vector<float>(kLevelBins));
  for (int t = 0; t < T; ++t) {
    for (int k = 0; k < kLevelBins; ++k) D[t][k] = 20.0f * std::log10(std::fabs(frames[t][k]) / 512.0f);
  }
  bool flag = false;
  std::vector<int> peak_frames;
  float last_level = 0.0f;
  for (int k = 40; k < kLevelBins; ++k) {
    int t = 1;
    while (t < T) {
      if (D[t][k] > -50.0f && D[t][k] > D[t - 1][k] + 5.2f) {
        int top = t;
        for (int climb = 0; climb < 20 && top + 1 < T && D[top + 1][k] > D[top][k]; ++climb) ++top;
        if (peak_frames.empty() || D[top][k] > last_level) {
          peak_frames.push_back(top);
          last_level = D[top][k];
        }
        t = top + 2;
      } else {
        ++t;
      }
    }
  }
  std::vector<float> average(200, 0.0f);
  for (int t = 0; t < T; ++t) {
    for (int k = 0; k < 200; ++k) average[k] += std::fabs(frames[t][k]) / T;
  }
  if (peak_frames.size() >= 3 && last_level > -50.0f) {
    std::vector<int> gaps;
    for (size_t i = 1; i < peak_frames.size(); ++i) gaps.push_back(peak_frames[i] - peak_frames[i - 1]);
    bool regular = false;
    for (size_t i = 0; i < gaps.size() && !regular; ++i) {
      for (size_t j = i + 1; j < gaps.size() && !regular; ++j)
        regular = gaps[i] > 10 && gaps[j] > 10 && std::abs(gaps[i] - gaps[j]) < 2;
    }
    if (regular) {
      double log_sum = 0.0, sum = 0.0;
      for (int k = 20; k < 200; ++k) {
        log_sum += std::log(std::max(average[k], 1e-30f));
        sum += average[k];
      }
      const double flatness = sum > 0 ? std::exp(log_sum / 180) / (sum / 180) : 1.0;
      int peak_bin = 0;
      float best = 0.0f;
      for (int k = 5; k < 200; ++k) {
        if (average[k] > best) {
          best = average[k];
          peak_bin = k;
        }
      }
      flag = peak_bin >= 21 && flatness <= 0.5;
    }
  }
  // Persistence of a spectral peak across calls.
  int d = 0;
  float e = -100.0f;
  for (int k = 10; k < 200; ++k) {
    float level = 0.0f;
    for (int t = 0; t < T; ++t) level += D[t][k] / T;
    if (level > e) {
      e = level;
      d = k;
    }
  }
  if (d == echo_bin_) {
    if (e > echo_level_ || std::fabs(e - echo_level_) <= 1.0f) {
      echo_level_ = e;
      ++echo_count_;
    }
    if (echo_count_ > 3 && d > 21 && echo_level_ > -60.0f) flag = true;
  } else {
    echo_bin_ = d;
    echo_count_ = 0;
  }
  return flag;
}

void AudFeatureExtractor::CalculatePulseMetric(const std::vector<std::vector<float>>& frames,
                                               int T, int K, int lags[6][5]) {
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 5; ++j) lags[i][j] = -1;
  if (T < 141 || K < 4) return;
  std::vector<std::vector<float>> diff(4, std::vector<float>(T, 0.0f));
  std::vector<std::vector<float>> band(4, std::vector<float>(T, 0.0f));
  for (int t = 0; t < T; ++t) {
    for (int b = 0; b < 4; ++b) {
      for (int k = b * K / 4; k < (b + 1) * K / 4; ++k) band[b][t] += frames[t][k];
    }
  }
  for (int b = 0; b < 4; ++b) {
    for (int t = 0; t + 1 < T; ++t) diff[b][t] = band[b][t] - band[b][t + 1];
    std::vector<std::pair<float, int>> correlation;
    for (int l = 30; l <= 80; ++l) {
      float sum = 0.0f;
      for (int t = 0; t < 60; ++t) sum += diff[b][t] * diff[b][t + l];
      correlation.push_back({sum, l});
    }
    std::vector<std::pair<float, int>> top = correlation;
    std::partial_sort(top.begin(), top.begin() + 4, top.end(),
                      [](const std::pair<float, int>& a, const std::pair<float, int>& c) {
                        return a.first > c.first;
                      });
    std::vector<int> chosen;
    for (int i = 0; i < 4; ++i) {
      if (top[i].first > 0) chosen.push_back(top[i].second);
    }
    std::sort(chosen.begin(), chosen.end());
    for (size_t i = 0; i < chosen.size(); ++i) lags[b][i] = chosen[i];
  }
}

}  // namespace aurivox
