#include "aurivox/AudioUtility/denoise_profile/noise_profile.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>

namespace aurivox {
namespace denoise {

namespace {

int32_t ReadInt32(const void* record, int offset) {
  int32_t v;
  std::memcpy(&v, static_cast<const uint8_t*>(record) + offset, 4);
  return v;
}

void Set(int16_t* map, std::initializer_list<int16_t> values) {
  int i = 0;
  for (int16_t v : values) map[i++] = v;
}

}  // namespace

int32_t ProfileChannels(const void* record) { return ReadInt32(record, 4); }

int32_t ProfileBins(const void* record) { return ReadInt32(record, 12); }

const float* ProfileSpectrum(const void* record, int channel, int bins) {
  return reinterpret_cast<const float*>(static_cast<const uint8_t*>(record) +
                                        kProfileHeaderBytes +
                                        4 * static_cast<size_t>(channel) * bins);
}

float* ProfileSpectrum(void* record, int channel, int bins) {
  return const_cast<float*>(ProfileSpectrum(static_cast<const void*>(record), channel, bins));
}

NoiseProfile::NoiseProfile(const void* record) : record_(record) {}

void NoiseProfile::MapChannels(int n) {
  if (record_ != nullptr) Map(ProfileChannels(record_), n, map_);
}

void NoiseProfile::Map(int a, int n, int16_t* map) {
  if (a == 1 && n >= 2) {
    for (int k = 1; k < n && k < kMaxProfileChannels; ++k) map[k] = 0;
  } else if (a > n) {
    if (n == 4) {
      map[2] = 4;
      map[3] = 5;
    } else if (n == 1 && (a == 6 || a == 8)) {
      map[0] = 2;
    }
  } else if (n == 8) {
    if (a == 4)
      Set(map, {0, 1, 0, 0, 2, 3, 2, 3});
    else if (a == 2)
      Set(map, {0, 1, 0, 0, 0, 1, 0, 1});
    else if (a == 3 || a >= 5) {
      map[6] = 4;
      map[7] = 5;
    }
  } else if (n == 6) {
    if (a == 2)
      Set(map, {map[0], map[1], 0, 0, 0, 1});
    else if (a >= 3)
      Set(map, {map[0], map[1], 0, 0, 2, 3});
  } else if (n == 4 && a >= 2) {
    map[2] = 0;
    map[3] = 1;
  }
}

}  // namespace denoise
}  // namespace aurivox
