// The H.264 format description a decoder is opened with: the avcC record of
// one SPS and one PPS (four-byte NAL lengths) and the picture size the SPS
// gives, cropping applied.
#ifndef ZORVIK_PLAYBACK_AVC_FORMAT_H_
#define ZORVIK_PLAYBACK_AVC_FORMAT_H_

#include <cstdint>
#include <vector>

namespace zorvik {

struct AvcFormat {
  std::vector<uint8_t> avcC;
  int width = 0;
  int height = 0;

  bool operator==(const AvcFormat& other) const { return avcC == other.avcC; }
  bool operator!=(const AvcFormat& other) const { return !(*this == other); }
};

// False when either unit is missing or too long, or the SPS does not parse
// to a picture of 1 to 16384 pixels a side.
bool BuildAvcFormat(const std::vector<uint8_t>& sps, const std::vector<uint8_t>& pps, AvcFormat* format);

}  // namespace zorvik

#endif  // ZORVIK_PLAYBACK_AVC_FORMAT_H_
