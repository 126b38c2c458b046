#ifndef AURIVOX_AUDIOUTILITY_DENOISE_PROFILE_WAVE_FORMAT_HELPER_H_
#define AURIVOX_AUDIOUTILITY_DENOISE_PROFILE_WAVE_FORMAT_HELPER_H_

#include <cstdint>

#include "aurivox/AudioUtility/wave_format.h"

namespace aurivox {

// Tells whether a wave format carries IEEE float samples.
class WaveFormatHelper {
 public:
  explicit WaveFormatHelper(const tWAVEFORMATEX& format);
  explicit WaveFormatHelper(const WAVEFORMATEXTENSIBLE& format);

  bool IsFloat() const { return is_float_; }

  // Rewrites the format for 32-bit float samples; returns the new average
  // bytes per second.
  static uint64_t ConvertToFloat(WAVEFORMATEXTENSIBLE& format);

 private:
  bool is_float_;
  const tWAVEFORMATEX* format_;
};

}  // namespace aurivox

#endif  // AURIVOX_AUDIOUTILITY_DENOISE_PROFILE_WAVE_FORMAT_HELPER_H_
