// Sample access for the roads and their helpers: caller blocks carry no
// alignment promise, so every sample goes through memcpy.
#ifndef AURIVOX_AUDIOUTILITY_CHANNEL_SAMPLES_H_
#define AURIVOX_AUDIOUTILITY_CHANNEL_SAMPLES_H_

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace aurivox {

inline int16_t LoadS16(const uint8_t* p, size_t i) {
  int16_t v;
  std::memcpy(&v, p + 2 * i, 2);
  return v;
}

inline void StoreS16(uint8_t* p, size_t i, int16_t v) { std::memcpy(p + 2 * i, &v, 2); }

inline float LoadF32(const uint8_t* p, size_t i) {
  float v;
  std::memcpy(&v, p + 4 * i, 4);
  return v;
}

inline void StoreF32(uint8_t* p, size_t i, float v) { std::memcpy(p + 4 * i, &v, 4); }

inline int ClampS16(int v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }

// Toward zero, clamped to the int16 range; NaN reads as 0.
inline int16_t TruncS16(float v) {
  if (!(v == v)) return 0;
  if (v >= 32767.0f) return 32767;
  if (v <= -32768.0f) return -32768;
  return static_cast<int16_t>(v);
}

inline float ClampUnit(float v) { return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v); }

// dst = a + b over `values` samples, clamped to the sample range.
inline void MixClamped(const uint8_t* a, const uint8_t* b, int values, bool float_samples, uint8_t* dst) {
  for (int i = 0; i < values; ++i) {
    if (float_samples)
      StoreF32(dst, i, ClampUnit(LoadF32(a, i) + LoadF32(b, i)));
    else
      StoreS16(dst, i, static_cast<int16_t>(ClampS16(LoadS16(a, i) + LoadS16(b, i))));
  }
}

}  // namespace aurivox

#endif  // AURIVOX_AUDIOUTILITY_CHANNEL_SAMPLES_H_
