#ifndef AURIVOX_AUDIOUTILITY_PCM_SAMPLE_H_
#define AURIVOX_AUDIOUTILITY_PCM_SAMPLE_H_

#include <cstdint>

namespace aurivox {

// Sample layouts of the converters. 8-bit is unsigned (128 is zero, read
// uncentred); 24-bit carries a 16-bit value in its upper two bytes.
enum class PcmKind { kU8, kS16, kS24, kS32, kF32 };

// Layout of a sample size in bytes (1 to 4); false for any other size.
bool PcmKindFromBytes(int bytes, bool float_samples, PcmKind* kind);
int PcmBytes(PcmKind kind);
// The unscaled value of silence, what histories start from: 128 for 8-bit.
float PcmSilence(PcmKind kind);

// Reads one sample as an unscaled float and advances the cursor.
float ReadPcm(PcmKind kind, const uint8_t*& cursor);
// Writes one sample, truncating toward zero and clamping to the layout's
// range, and advances the cursor.
void WritePcm(PcmKind kind, float value, uint8_t*& cursor);

}  // namespace aurivox

#endif  // AURIVOX_AUDIOUTILITY_PCM_SAMPLE_H_
