#include "vxrtc_client/platform/vxopus/audio_level.h"

#include <cmath>

namespace vxopus {

uint8_t AudioLevel(const int16_t* pcm, size_t count) {
  constexpr uint8_t kSilence = 127;
  if (!pcm || count == 0) return kSilence;
  double energy = 0.0;
  for (size_t i = 0; i < count; ++i) {
    const double sample = pcm[i] / 32768.0;
    energy += sample * sample;
  }
  const double rms = std::sqrt(energy / static_cast<double>(count));
  if (rms <= 0.0) return kSilence;
  const double level = -std::round(20.0 * std::log10(rms));
  if (level <= 0.0) return 0;
  if (level >= kSilence) return kSilence;
  return static_cast<uint8_t>(level);
}

}  // namespace vxopus
