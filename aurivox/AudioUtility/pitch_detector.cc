#include "aurivox/AudioUtility/pitch_detector.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace aurivox {
namespace {

constexpr int kHalf = PitchDetector::kFrameSize / 2;
constexpr int kKeep = PitchDetector::kFrameSize - PitchDetector::kHop;
constexpr float kFloorDb = -200.0f;
constexpr size_t kMaxPeaks = 50;

// One predicted harmonic h that lies d from the peak chosen for it, whose
// level is level_db relative to the strongest peak.
double PredictedTerm(float d, float h, float level_db) {
  const double scaled = d * std::pow(h, -0.5);
  const double a = std::pow(10.0, level_db / 20.0);
  return scaled + a * (1.4 * scaled - 0.5);
}

// Predicted-to-measured sum over harmonics 1..n of g, each against its
// nearest peak or, with farthest, its farthest one (the first on ties).
double PredictedSum(const std::vector<float>& f, const std::vector<float>& level, float a_max,
                    float g, size_t n, bool farthest) {
  double sum = 0.0;
  for (size_t i = 1; i <= n; ++i) {
    const float h = i * g;
    size_t chosen = 0;
    float d = std::fabs(f[0] - h);
    for (size_t k = 1; k < f.size(); ++k) {
      const float dist = std::fabs(f[k] - h);
      if (farthest ? dist > d : dist < d) {
        d = dist;
        chosen = k;
      }
    }
    sum += PredictedTerm(d, h, level[chosen] - a_max);
  }
  return sum;
}

}  // namespace

PitchDetector::PitchDetector(int sample_rate)
    : sample_rate_(sample_rate),
      frame_(kFrameSize, 0.0f),
      fft_(new FFTRealFixLen<11>()),
      window_(kFrameSize),
      windowed_(kFrameSize),
      spectrum_(kFrameSize) {
  double sum = 0.0;
  for (int i = 0; i < kFrameSize; ++i) {
    window_[i] = static_cast<float>(0.5 * (1.0 - std::cos(2.0 * M_PI * i / (kFrameSize - 1))));
    sum += window_[i];
  }
  power_scale_ = static_cast<float>(4.0 / (sum * sum));
}

PitchDetector::~PitchDetector() = default;

int PitchDetector::process(const unsigned char* samples, int count, float& frequency,
                           float& error, float& centroid) {
  frequency = error = centroid = 0.0f;
  if (count < 0 || count > kHop || sample_rate_ <= 0) return kStatusInvalidArg;
  if (!samples && count > 0) return kStatusNullPointer;
  auto sample = [samples](int i) {
    return static_cast<int16_t>(samples[2 * i] | (samples[2 * i + 1] << 8)) / 32768.0f;
  };
  const int fit = std::min(count, kFrameSize - fill_);
  for (int i = 0; i < fit; ++i) frame_[fill_ + i] = sample(i);
  fill_ += fit;
  if (fill_ < kFrameSize) return 0;

  Analyse(frequency, error, centroid);

  std::copy(frame_.begin() + kHop, frame_.end(), frame_.begin());
  for (int i = fit; i < count; ++i) frame_[kKeep + i - fit] = sample(i);
  fill_ = kKeep + (count - fit);
  return 0;
}

void PitchDetector::Analyse(float& frequency, float& error, float& centroid) {
  for (int i = 0; i < kFrameSize; ++i) windowed_[i] = frame_[i] * window_[i];
  fft_->do_fft(spectrum_.data(), windowed_.data());

  const float b = static_cast<float>(sample_rate_) / kFrameSize;
  const int centroid_bins = static_cast<int>(8000.0f / b);
  float& s0 = spectrum_[0];
  s0 = std::fabs(s0);
  double numerator = (b / 2) * s0;
  double denominator = s0;
  for (int k = 1; k < kHalf; ++k) {
    const float re = spectrum_[k];
    const float im = spectrum_[kHalf + k];
    const float power = re * re + im * im;
    if (k < centroid_bins) {
      const float magnitude = std::sqrt(power);
      numerator += (k * b + b / 2) * magnitude;
      denominator += magnitude;
    }
    spectrum_[k] = 10.0f * std::log10(power * power_scale_ + 1e-6f);
  }
  if (denominator != 0.0) centroid = static_cast<float>(numerator / denominator);

  std::vector<float> positions, levels;
  const std::vector<float>& s = spectrum_;
  for (int k = 2; k <= kHalf - 3; ++k) {
    if (s[k] >= -50.0f && s[k] > s[k - 1] && s[k] > s[k + 1] && s[k] - 10.0f > s[k - 2] &&
        s[k] - 10.0f > s[k + 2]) {
      const float curvature = s[k - 1] - 2.0f * s[k] + s[k + 1];
      const float position = k + 0.5f * (s[k - 1] - s[k + 1]) / curvature;
      positions.push_back(position);
      levels.push_back(s[k] - 0.25f * (s[k - 1] - s[k + 1]) * (position - k));
    }
  }
  two_way_mismatch(positions, levels, 50.0f, 800.0f, frequency, error);
}

void PitchDetector::two_way_mismatch(const std::vector<float>& positions,
                                     const std::vector<float>& levels, float lo, float hi,
                                     float& frequency, float& error) const {
  frequency = error = 0.0f;
  const size_t count = std::min({positions.size(), levels.size(), kMaxPeaks});
  if (count < 4 || sample_rate_ <= 0) return;
  std::vector<float> f(count), level(levels.begin(), levels.begin() + count);
  for (size_t i = 0; i < count; ++i) {
    f[i] = static_cast<float>(sample_rate_) / kFrameSize * positions[i];
    if (f[i] == 0.0f) {
      f[i] = 1.0f;
      level[i] = kFloorDb;
    }
  }
  // The three strongest peaks (the first on ties) propose the candidates.
  std::vector<float> taken = level;
  std::vector<float> candidates;
  float a_max = 0.0f;
  for (int n = 0; n < 3; ++n) {
    const size_t best = std::max_element(taken.begin(), taken.end()) - taken.begin();
    if (n == 0) a_max = taken[best];
    taken[best] = kFloorDb;
    for (int divisor = 1; divisor <= 3; ++divisor) {
      const float candidate = f[best] / divisor;
      if (candidate > lo && candidate < hi) candidates.push_back(candidate);
    }
  }
  if (candidates.empty()) return;

  // The error is the smallest total of the mismatch that measures each of
  // up to ten predicted harmonics against its farthest peak: always positive, which
  // the voice test reads. The frequency is the candidate that the published
  // method fits best: each predicted harmonic against its nearest peak, over
  // as many harmonics as cover the peaks the second term measures. A fixed
  // count of ten judges a higher candidate over a wider band, where the
  // h^-0.5 weight hides misses, so tones without even harmonics read 2.5 f0.
  const size_t harmonics = std::min<size_t>(count, 10);
  const float top = *std::max_element(f.begin(), f.begin() + harmonics);
  float best_fit = 0.0f;
  float best_error = 0.0f;
  for (size_t c = 0; c < candidates.size(); ++c) {
    const float g = candidates[c];
    double measured = 0.0;
    for (size_t j = 0; j < harmonics; ++j) {
      float harmonic = std::round(f[j] / g);
      if (harmonic == 0.0f) harmonic = 1.0f;
      const double d = std::fabs(f[j] - harmonic * g) * std::pow(f[j], -0.5);
      const double a = std::pow(10.0, (level[j] - a_max) / 20.0);
      measured += a * (d + a * (1.4 * d - 0.5));
    }
    const double tail = 0.3 * measured / harmonics;

    const double farthest = PredictedSum(f, level, a_max, g, harmonics, true);
    const float total = static_cast<float>(farthest / harmonics + tail);
    if (c == 0 || total < best_error) best_error = total;

    const size_t covering = std::max<size_t>(1, static_cast<size_t>(top / g));
    const double nearest = PredictedSum(f, level, a_max, g, covering, false);
    const float fit = static_cast<float>(nearest / covering + tail);
    if (c == 0 || fit < best_fit) {
      best_fit = fit;
      frequency = g;
    }
  }
  error = best_error;
}

}  // namespace aurivox
