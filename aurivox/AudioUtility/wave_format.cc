#include "aurivox/AudioUtility/wave_format.h"

namespace aurivox {

void FillChannelMask(int channels, uint64_t* out) {
  if (!out) return;
  switch (channels) {
    case 2: *out = 0x3; break;
    case 4: *out = 0x33; break;
    case 6: *out = 0x3F; break;
    case 7: *out = 0x13F; break;
    case 8: *out = 0x63F; break;
    default: break;
  }
}

void FillWaveFormatExt(WAVEFORMATEXTENSIBLE* out, uint16_t tag, int channels, int rate, int bits) {
  if (!out) return;
  out->Format.wFormatTag = tag;
  out->Format.nChannels = static_cast<uint16_t>(channels);
  out->Format.nSamplesPerSec = static_cast<uint64_t>(rate);
  out->Format.wBitsPerSample = static_cast<uint16_t>(bits);
  out->Format.nBlockAlign = static_cast<uint16_t>(bits * channels / 8);
  out->Format.nAvgBytesPerSec = static_cast<uint64_t>(rate) * out->Format.nBlockAlign;
  out->Format.cbSize = 0;
  if (tag != kWaveFormatExtensible) return;
  out->Format.cbSize = 40;
  out->Samples.wValidBitsPerSample = static_cast<uint16_t>(bits);
  FillChannelMask(channels, &out->dwChannelMask);
  out->SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
}

}  // namespace aurivox
