#ifndef AURIVOX_AUDIOUTILITY_WAVE_FORMAT_H_
#define AURIVOX_AUDIOUTILITY_WAVE_FORMAT_H_

#include <cstddef>
#include <cstdint>

namespace aurivox {

// The library's wave-format records: the Windows layout with every 32-bit
// DWORD widened to 64 bits, in natural alignment. 8-bit PCM is unsigned with
// 128 as zero.
constexpr uint16_t kWaveFormatPcm = 1;
constexpr uint16_t kWaveFormatIeeeFloat = 3;
constexpr uint16_t kWaveFormatExtensible = 0xFFFE;

struct WaveGuid {
  uint64_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};

inline bool operator==(const WaveGuid& a, const WaveGuid& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}

constexpr WaveGuid KSDATAFORMAT_SUBTYPE_PCM = {
    0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr WaveGuid KSDATAFORMAT_SUBTYPE_IEEE_FLOAT = {
    0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

struct tWAVEFORMATEX {
  uint16_t wFormatTag;
  uint16_t nChannels;
  uint64_t nSamplesPerSec;
  uint64_t nAvgBytesPerSec;
  uint16_t nBlockAlign;
  uint16_t wBitsPerSample;
  uint16_t cbSize;
};

struct WAVEFORMATEXTENSIBLE {
  tWAVEFORMATEX Format;
  union {
    uint16_t wValidBitsPerSample;
    uint16_t wSamplesPerBlock;
    uint16_t wReserved;
  } Samples;
  uint64_t dwChannelMask;
  WaveGuid SubFormat;
};

static_assert(offsetof(tWAVEFORMATEX, nSamplesPerSec) == 8, "widened DWORD");
static_assert(offsetof(tWAVEFORMATEX, nBlockAlign) == 24, "widened DWORD");
static_assert(offsetof(tWAVEFORMATEX, cbSize) == 28, "widened DWORD");
static_assert(sizeof(tWAVEFORMATEX) == 32, "widened DWORD");
static_assert(offsetof(WAVEFORMATEXTENSIBLE, Samples) == 32, "extension follows");
static_assert(offsetof(WAVEFORMATEXTENSIBLE, dwChannelMask) == 40, "widened DWORD");
static_assert(offsetof(WAVEFORMATEXTENSIBLE, SubFormat) == 48, "widened GUID");
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 72, "widened DWORD");

// Fills a format record: block align bits x channels / 8, average rate x
// block align, no extra bytes; tag 0xFFFE adds the extension (40 extra
// bytes, valid bits, the channel mask of the count, PCM sub-format). A null
// out is ignored.
void FillWaveFormatExt(WAVEFORMATEXTENSIBLE* out, uint16_t tag, int channels, int rate, int bits);
// The speaker mask of 2, 4, 6, 7 or 8 channels; other counts leave out as it
// is. A null out is ignored.
void FillChannelMask(int channels, uint64_t* out);

}  // namespace aurivox

#endif  // AURIVOX_AUDIOUTILITY_WAVE_FORMAT_H_
