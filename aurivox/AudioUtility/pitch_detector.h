#ifndef AURIVOX_AUDIOUTILITY_PITCH_DETECTOR_H_
#define AURIVOX_AUDIOUTILITY_PITCH_DETECTOR_H_

#include <memory>
#include <vector>

#include "aurivox/AudioUtility/fft_real_fix_len.h"

namespace aurivox {

// Fundamental frequency by the two-way mismatch method, its mismatch error
// and the spectral centroid below 8 kHz, over a 2048-sample frame advanced
// 480 samples at a time.
class PitchDetector {
 public:
  static constexpr int kFrameSize = 2048;
  static constexpr int kHop = 480;
  static constexpr int kStatusInvalidArg = static_cast<int>(0x80070057);
  static constexpr int kStatusNullPointer = static_cast<int>(0x80004003);

  explicit PitchDetector(int sample_rate);
  ~PitchDetector();
  PitchDetector(const PitchDetector&) = delete;
  PitchDetector& operator=(const PitchDetector&) = delete;

  // samples: count int16 mono samples (at most the hop). The three results
  // are 0 unless a frame was completed and analysed in this call. Refuses
  // (0x80070057) more than the hop and a detector made for a rate that is
  // not positive; a null block of samples is 0x80004003.
  int process(const unsigned char* samples, int count, float& frequency, float& error,
              float& centroid);

  // Frequency and error of the best candidate between lo and hi (exclusive)
  // for peaks given in bins and dB.
  void two_way_mismatch(const std::vector<float>& positions, const std::vector<float>& levels,
                        float lo, float hi, float& frequency, float& error) const;

  void reset() { fill_ = 0; }

 private:
  void Analyse(float& frequency, float& error, float& centroid);

  int sample_rate_;
  std::vector<float> frame_;
  int fill_ = 0;
  std::unique_ptr<FFTRealFixLen<11>> fft_;
  std::vector<float> window_;
  std::vector<float> windowed_;
  std::vector<float> spectrum_;
  float power_scale_ = 0.0f;
};

}  // namespace aurivox

#endif  // AURIVOX_AUDIOUTILITY_PITCH_DETECTOR_H_
