#ifndef AURIVOX_AUDIOUTILITY_CLIP_ALIGN_LANDMARKS_H_
#define AURIVOX_AUDIOUTILITY_CLIP_ALIGN_LANDMARKS_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "aurivox/AudioUtility/clip_align/clip_records.h"
#include "aurivox/AudioUtility/fft_real_fix_len.h"

namespace aurivox {

// Levels of one 512-sample analysis window: Hann-windowed real FFT, bin 0
// the truncated magnitude of its real part, bins 1 to 255 in 0.00001 dB
// relative to the square of half the window's sum (-80 dB for no power).
class LandmarkSpectrum {
 public:
  static constexpr int kLength = 512;
  static constexpr int kBins = 256;
  static constexpr int32_t kNoPower = -8000000;

  LandmarkSpectrum();

  void Compute(const float* samples, int32_t* levels);

 private:
  std::vector<float> window_;
  double reference_ = 0.0;
  FFTRealFixLen<9> fft_;
  float in_[kLength];
  float out_[kLength];
};

// The onset test of bin k in frame P against the two frames before it (Q,
// R) and the one after (S).
bool is_onset(const int32_t* p, const int32_t* q, const int32_t* r, const int32_t* s, int k);

// Pairs every clip's peaks into landmark keys (anchor bin << 21 | partner
// bin << 10 | frame distance) and keeps the keys seen in two clips or more.
LandmarkMap create_landmark_map(const std::vector<std::vector<PeakInfo>>& clip_peaks);

}  // namespace aurivox

#endif  // AURIVOX_AUDIOUTILITY_CLIP_ALIGN_LANDMARKS_H_
