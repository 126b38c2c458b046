#include "aurivox/AudioUtility/denoise_profile/wave_format_helper.h"

namespace aurivox {

WaveFormatHelper::WaveFormatHelper(const tWAVEFORMATEX& format)
    : is_float_(format.wFormatTag == kWaveFormatIeeeFloat), format_(&format) {}

WaveFormatHelper::WaveFormatHelper(const WAVEFORMATEXTENSIBLE& format)
    : is_float_(format.Format.wFormatTag == kWaveFormatIeeeFloat ||
                (format.Format.wFormatTag == kWaveFormatExtensible &&
                 format.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT)),
      format_(&format.Format) {}

uint64_t WaveFormatHelper::ConvertToFloat(WAVEFORMATEXTENSIBLE& format) {
  if (format.Format.wFormatTag == kWaveFormatExtensible) {
    format.SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
    format.Samples.wValidBitsPerSample = 32;
  } else {
    format.Format.wFormatTag = kWaveFormatIeeeFloat;
  }
  format.Format.wBitsPerSample = 32;
  format.Format.nBlockAlign = static_cast<uint16_t>(4 * format.Format.nChannels);
  format.Format.nAvgBytesPerSec =
      static_cast<uint64_t>(format.Format.nBlockAlign) * format.Format.nSamplesPerSec;
  return format.Format.nAvgBytesPerSec;
}

}  // namespace aurivox
