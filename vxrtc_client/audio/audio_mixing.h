#ifndef VXRTC_CLIENT_AUDIO_AUDIO_MIXING_H_
#define VXRTC_CLIENT_AUDIO_AUDIO_MIXING_H_

#include <cstddef>
#include <cstdint>

namespace vxrtc_client {

// The device layer's PCM frame: 48000 Hz, 2 channels, 16-bit, 10 ms.
constexpr size_t BYTES_PERSAMPLE = 4;
constexpr size_t kFrameSamples = 480;
constexpr size_t kFrameBytes = BYTES_PERSAMPLE * kFrameSamples;

// Mixes two 16-bit samples in single precision: both are mapped onto
// [0, 1]; quiet pairs multiply, loud ones take the complement of the
// product of their complements.
inline int16_t MixSamples(int16_t a, int16_t b) {
  const float kScale = 1.0f / 65535.0f;
  const float A = (static_cast<float>(a) + 32768.0f) * kScale;
  const float B = (static_cast<float>(b) + 32768.0f) * kScale;
  float M;
  if (A >= 0.5f || B >= 0.5f)
    M = 2.0f * (A + B) - 2.0f * A * B - 1.0f;
  else
    M = 2.0f * A * B;
  return static_cast<int16_t>(static_cast<int32_t>(M * 65535.0f - 32768.0f));
}

// Mixes src into dst over the first bytes / 2 samples.
void MixInto(uint8_t* dst, const uint8_t* src, size_t bytes);

}  // namespace vxrtc_client

#endif  // VXRTC_CLIENT_AUDIO_AUDIO_MIXING_H_
