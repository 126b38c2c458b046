#ifndef AURIVOX_AUDIOUTILITY_VAD_FRONT_END_H_
#define AURIVOX_AUDIOUTILITY_VAD_FRONT_END_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "aurivox/AudioUtility/aud_feature_extractor.h"
#include "aurivox/AudioUtility/platform/transform.h"
#include "aurivox/AudioUtility/resample.h"

namespace aurivox {

// Input of the voice-activity network: 40 log mel energies of a 25 ms
// window brought to 16 kHz, pre-emphasised and Hamming-windowed. The mel
// bank is laid out for the input rate, as the network was trained.
class VadFrontEnd {
 public:
  static constexpr int kModelRate = 16000;
  static constexpr int kFrameLength = 400;
  static constexpr int kBins = kFrameLength / 2 + 1;
  static constexpr int kFilters = 40;

  VadFrontEnd();
  ~VadFrontEnd();
  VadFrontEnd(const VadFrontEnd&) = delete;
  VadFrontEnd& operator=(const VadFrontEnd&) = delete;

  // False when the rate is refused or memory is short.
  bool Init(int input_rate, int window_samples);
  // Clears the converter and every frame array.
  void Reset();
  // Filter energies of one window of window_samples samples; null when the
  // window does not fit what Init was given.
  const float* Compute(const int16_t* window, int count);

  const float* power() const { return power_.data(); }

 private:
  int window_samples_ = 0;
  Resample resample_;
  std::vector<int16_t> converted_;  // the converter's output of one window
  std::vector<int16_t> pending_;    // converted samples not yet taken
  std::vector<int16_t> resampled_;
  std::vector<float> frame_;
  std::vector<double> hamming_;
  std::vector<float> power_;
  std::vector<float> energies_;
  AudFeatureExtractor bank_;
  std::unique_ptr<Dft> dft_;
};

}  // namespace aurivox

#endif  // AURIVOX_AUDIOUTILITY_VAD_FRONT_END_H_
