// A decoder's format description: one SPS and one PPS, the picture size the
// SPS gives and the avcC record libavcodec reads them from.
#ifndef VXRTC_CLIENT_PLATFORM_H264_FORMAT_DESCRIPTION_H_
#define VXRTC_CLIENT_PLATFORM_H264_FORMAT_DESCRIPTION_H_

#include <cstdint>
#include <memory>
#include <vector>

namespace vxrtc_client {

class H264FormatDescription {
 public:
  // Null when the SPS cannot be read or either set is empty or too long;
  // samples carry 4-byte big-endian lengths.
  static std::unique_ptr<H264FormatDescription> Create(const std::vector<uint8_t>& sps,
                                                       const std::vector<uint8_t>& pps);

  bool Equals(const H264FormatDescription& other) const { return m_sps == other.m_sps && m_pps == other.m_pps; }
  int width() const { return m_width; }
  int height() const { return m_height; }
  const std::vector<uint8_t>& avcC() const { return m_avcC; }

 private:
  H264FormatDescription() = default;

  std::vector<uint8_t> m_sps;
  std::vector<uint8_t> m_pps;
  std::vector<uint8_t> m_avcC;
  int m_width = 0;
  int m_height = 0;
};

// The cropped picture size an SPS gives; false when it cannot be read.
bool ReadSpsPictureSize(const std::vector<uint8_t>& sps, int* width, int* height);

}  // namespace vxrtc_client

#endif  // VXRTC_CLIENT_PLATFORM_H264_FORMAT_DESCRIPTION_H_
