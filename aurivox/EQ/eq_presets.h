#ifndef AURIVOX_EQ_EQ_PRESETS_H_
#define AURIVOX_EQ_EQ_PRESETS_H_

#include <cstdint>

namespace aurivox {

constexpr int kEqBands = 10;

struct eqz_preset_t {
  int32_t band_count;
  float preamp;  // dB
  float gain[kEqBands];  // dB
};

constexpr int kEqzPresetCount = 19;
constexpr int kIzPresetCount = 15;

extern const eqz_preset_t eqz_preset_10b[kEqzPresetCount];
extern const eqz_preset_t iz_preset_10b[kIzPresetCount];
// Centre frequencies of the bands, in Hz.
extern const float f_iso_frequency_table_10b[kEqBands];
extern const float f_alternative_frequency_table_10b[kEqBands];

}  // namespace aurivox

#endif  // AURIVOX_EQ_EQ_PRESETS_H_
