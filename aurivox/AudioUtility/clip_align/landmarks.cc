#include "aurivox/AudioUtility/clip_align/landmarks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace aurivox {
namespace {

constexpr int kPairFrames = 125;  // 2.0 s
constexpr int kPairBins = 42;     // 667 Hz
constexpr int kFanOut = 3;

int32_t Saturate(double v) {
  if (!(v > -2147483648.0)) return INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(v);
}

}  // namespace

LandmarkSpectrum::LandmarkSpectrum() : window_(kLength) {
  double sum = 0.0;
  for (int i = 0; i < kLength; ++i) {
    window_[i] = static_cast<float>(0.5 * (1.0 - std::cos(2.0 * M_PI * i / (kLength - 1))));
    sum += window_[i];
  }
  reference_ = (sum / 2) * (sum / 2);
}

void LandmarkSpectrum::Compute(const float* samples, int32_t* levels) {
  for (int i = 0; i < kLength; ++i) in_[i] = samples[i] * window_[i];
  fft_.do_fft(out_, in_);
  levels[0] = Saturate(std::fabs(out_[0]));
  for (int k = 1; k < kBins; ++k) {
    const double re = out_[k];
    const double im = out_[kLength / 2 + k];
    const double power = re * re + im * im;
    levels[k] = power > 0.0 ? Saturate(10.0 * std::log10(power / reference_) * 100000 + 0.5)
                             : kNoPower;
  }
}

bool is_onset(const int32_t* p, const int32_t* q, const int32_t* r, const int32_t* s, int k) {
  if (p[k] == 0) return false;
  const int32_t m = std::max({q[k - 1], q[k], q[k + 1], r[k]});
  return m < p[k] && m < std::min({s[k - 1], s[k], s[k + 1]});
}

LandmarkMap create_landmark_map(const std::vector<std::vector<PeakInfo>>& clip_peaks) {
  LandmarkMap map;
  struct Partner {
    int d;
    size_t index;
  };
  for (size_t clip = 0; clip < clip_peaks.size(); ++clip) {
    std::vector<PeakInfo> peaks = clip_peaks[clip];
    std::stable_sort(peaks.begin(), peaks.end(), compare_peak);
    for (size_t i = 0; i < peaks.size(); ++i) {
      const PeakInfo& anchor = peaks[i];
      std::vector<Partner> nearest;
      for (size_t j = i + 1; j < peaks.size(); ++j) {
        const int dframe = peaks[j].frame - anchor.frame;
        if (dframe > kPairFrames) break;
        const int dbin = peaks[j].bin - anchor.bin;
        if (dframe == 0 || std::abs(dbin) > kPairBins) continue;
        const Partner p{dframe * dframe + dbin * dbin, j};
        // Ties keep the partner found first.
        auto at = std::upper_bound(nearest.begin(), nearest.end(), p,
                                   [](const Partner& a, const Partner& b) { return a.d < b.d; });
        nearest.insert(at, p);
        if (nearest.size() > kFanOut) nearest.pop_back();
      }
      for (const Partner& p : nearest) {
        const PeakInfo& partner = peaks[p.index];
        const uint32_t key = static_cast<uint32_t>(anchor.bin) << 21 |
                             static_cast<uint32_t>(partner.bin) << 10 |
                             static_cast<uint32_t>(partner.frame - anchor.frame);
        map[key].push_back({anchor.frame, static_cast<int32_t>(clip)});
      }
    }
  }
  for (auto it = map.begin(); it != map.end();) {
    const auto& list = it->second;
    const bool one_clip = std::all_of(list.begin(), list.end(), [&](const LandmarkOccurrenceInfo& o) {
      return o.clip == list.front().clip;
    });
    it = list.size() < 2 || one_clip ? map.erase(it) : std::next(it);
  }
  return map;
}

}  // namespace aurivox
