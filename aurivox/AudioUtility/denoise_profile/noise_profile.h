#ifndef AURIVOX_AUDIOUTILITY_DENOISE_PROFILE_NOISE_PROFILE_H_
#define AURIVOX_AUDIOUTILITY_DENOISE_PROFILE_NOISE_PROFILE_H_

#include <cstdint>

namespace aurivox {
namespace denoise {

// The noise-profile record: a 16-byte header (reserved, channel count,
// sample rate, bins per channel; int32 each) and the spectra in dB, channel
// after channel.
constexpr int kProfileHeaderBytes = 16;
constexpr int kMaxProfileChannels = 8;

int32_t ProfileChannels(const void* record);
int32_t ProfileBins(const void* record);
// Channel `channel`'s spectrum of a record with `bins` bins per channel.
const float* ProfileSpectrum(const void* record, int channel, int bins);
float* ProfileSpectrum(void* record, int channel, int bins);

// A view of a profile record with the map from a reducer's channels to the
// record's channels.
class NoiseProfile {
 public:
  explicit NoiseProfile(const void* record);

  // Adapts the map to a reducer of n channels.
  void MapChannels(int n);

  const void* record() const { return record_; }
  int16_t map(int channel) const { return map_[channel]; }

  // The map for a record of a channels read by a reducer of n channels, on
  // top of `map` (entries no rule sets keep their values).
  static void Map(int a, int n, int16_t* map);

 private:
  const void* record_;
  int16_t map_[kMaxProfileChannels] = {0, 1, 0, 0, 0, 0, 0, 0};
};

}  // namespace denoise
}  // namespace aurivox

#endif  // AURIVOX_AUDIOUTILITY_DENOISE_PROFILE_NOISE_PROFILE_H_
