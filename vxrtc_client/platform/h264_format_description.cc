/*
 * Reads the picture size out of an H.264 SPS and packs an SPS and a PPS into an avcC record.
 * Create limits the lengths, then runs ReadSpsPictureSize, which walks the SPS through BitReader
 * up to the crop values. Fields that don't affect the size are still read, because their length
 * decides where the next one begins. The record is written once that parse has succeeded.
 */
#include "vxrtc_client/platform/h264_format_description.h"

#include <cstddef>

namespace vxrtc_client {
namespace {

// Reads an SPS's payload, emulation-prevention bytes removed; every read
// past the end fails the whole parse.
class BitReader {
 public:
  explicit BitReader(const std::vector<uint8_t>& nal) {
    for (size_t i = 1; i < nal.size(); ++i) {
      // After two zero bytes a 3 is padding: 00 00 03 01 is kept as 00 00 01. The loop starts at 1
      // to skip the unit's header byte.
      if (nal[i] == 3 && m_zeros >= 2) {
        m_zeros = 0;
        continue;
      }
      m_zeros = nal[i] == 0 ? m_zeros + 1 : 0;
      m_bytes.push_back(nal[i]);
    }
  }
  bool ok() const { return m_ok; }
  uint32_t Bits(int n) {
    uint32_t value = 0;
    for (int i = 0; i < n; ++i) value = (value << 1) | Bit();
    return value;
  }
  uint32_t Bit() {
    if (m_position >= m_bytes.size() * 8) {
      m_ok = false;
      return 0;
    }
    const uint32_t bit = (m_bytes[m_position / 8] >> (7 - m_position % 8)) & 1;
    ++m_position;
    return bit;
  }
  // Exp-Golomb code: n zeros, a 1, then n more bits. 00101 has two zeros, so the value is 3 + 1 =
  // 4. Refusing more than 31 zeros keeps the shift within 32 bits.
  uint32_t Ue() {
    int zeros = 0;
    while (m_ok && Bit() == 0) {
      if (++zeros > 31) {
        m_ok = false;
        return 0;
      }
    }
    if (!m_ok) return 0;
    return ((1u << zeros) - 1) + Bits(zeros);
  }
  // Codes alternate in sign: 1, 2, 3, 4 become 1, -1, 2, -2.
  int32_t Se() {
    const uint32_t value = Ue();
    return (value & 1) ? static_cast<int32_t>((value + 1) / 2) : -static_cast<int32_t>(value / 2);
  }

 private:
  std::vector<uint8_t> m_bytes;
  size_t m_position = 0;
  int m_zeros = 0;
  bool m_ok = true;
};

void SkipScalingList(BitReader* reader, int size) {
  int last = 8;
  int next = 8;
  for (int j = 0; j < size && reader->ok(); ++j) {
    // Once next is 0 the stream holds no further deltas for this list, and reading on would eat
    // the following field. A first delta of -8 gives (8 - 8 + 256) % 256 = 0 and ends the list
    // after one code.
    if (next != 0) next = (last + reader->Se() + 256) % 256;
    last = next == 0 ? last : next;
  }
}

void AppendBigEndian16(size_t value, std::vector<uint8_t>* out) {
  out->push_back(static_cast<uint8_t>(value >> 8));
  out->push_back(static_cast<uint8_t>(value));
}

}  // namespace

bool ReadSpsPictureSize(const std::vector<uint8_t>& sps, int* width, int* height) {
  if (sps.size() < 4 || (sps[0] & 0x1F) != 7) return false;
  BitReader r(sps);
  const uint32_t profile = r.Bits(8);
  r.Bits(16);  // constraint flags, level
  if (r.Ue() > 31) return false;
  uint32_t chromaFormat = 1;
  // These profiles carry chroma format, bit depths and scaling lists; the others go straight on
  // and count as 4:2:0.
  if (profile == 100 || profile == 110 || profile == 122 || profile == 244 || profile == 44 || profile == 83 ||
      profile == 86 || profile == 118 || profile == 128 || profile == 138 || profile == 139 || profile == 134 ||
      profile == 135) {
    chromaFormat = r.Ue();
    if (chromaFormat > 3) return false;
    if (chromaFormat == 3) r.Bit();
    if (r.Ue() > 6 || r.Ue() > 6) return false;  // bit depths
    r.Bit();
    if (r.Bit()) {
      for (int i = 0; i < (chromaFormat != 3 ? 8 : 12); ++i) {
        if (r.Bit()) SkipScalingList(&r, i < 6 ? 16 : 64);
      }
    }
  }
  if (r.Ue() > 12) return false;  // log2 of the largest frame number - 4
  const uint32_t pocType = r.Ue();
  if (pocType == 0) {
    if (r.Ue() > 12) return false;
  } else if (pocType == 1) {
    r.Bit();
    r.Se();
    r.Se();
    const uint32_t cycle = r.Ue();
    if (cycle > 255) return false;
    for (uint32_t i = 0; i < cycle && r.ok(); ++i) r.Se();
  } else if (pocType != 2) {
    return false;
  }
  r.Ue();  // reference frames
  r.Bit();
  const uint32_t widthMbs = r.Ue() + 1;
  const uint32_t heightUnits = r.Ue() + 1;
  const uint32_t frameMbsOnly = r.Bit();
  if (!frameMbsOnly) r.Bit();
  r.Bit();
  uint32_t crop[4] = {0, 0, 0, 0};
  if (r.Bit()) {
    for (uint32_t& c : crop) c = r.Ue();
  }
  // Reads past the end give 0 and leave ok() false, so one check here covers the fields above.
  if (!r.ok() || widthMbs > 1024 || heightUnits > 1024) return false;
  // Crop values count in chroma-sized steps. For 1080 lines, 68 units of 16 make 1088, and a
  // bottom crop of 4 in steps of 2 takes off 8. With frameMbsOnly 0, 34 units are doubled and the
  // step is 4.
  const uint32_t cropX = chromaFormat == 1 || chromaFormat == 2 ? 2 : 1;
  const uint32_t cropY = (chromaFormat == 1 ? 2 : 1) * (2 - frameMbsOnly);
  const int64_t w = static_cast<int64_t>(widthMbs) * 16 - static_cast<int64_t>(crop[0] + crop[1]) * cropX;
  const int64_t h =
      static_cast<int64_t>(heightUnits) * 16 * (2 - frameMbsOnly) - static_cast<int64_t>(crop[2] + crop[3]) * cropY;
  if (w < 1 || h < 1) return false;
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

std::unique_ptr<H264FormatDescription> H264FormatDescription::Create(const std::vector<uint8_t>& sps,
                                                                     const std::vector<uint8_t>& pps) {
  // The record stores each set's length in two bytes, hence the 0xFFFF limit.
  if (sps.empty() || pps.empty() || sps.size() > 0xFFFF || pps.size() > 0xFFFF) return nullptr;
  std::unique_ptr<H264FormatDescription> description(new H264FormatDescription());
  // Success also guarantees the four SPS bytes that the record's header copies from below.
  if (!ReadSpsPictureSize(sps, &description->m_width, &description->m_height)) return nullptr;
  description->m_sps = sps;
  description->m_pps = pps;
  std::vector<uint8_t>& avcC = description->m_avcC;
  // Version 1, profile, compatibility, level, 4-byte lengths, one SPS.
  avcC = {1, sps[1], sps[2], sps[3], 0xFF, 0xE1};
  AppendBigEndian16(sps.size(), &avcC);
  avcC.insert(avcC.end(), sps.begin(), sps.end());
  avcC.push_back(1);
  AppendBigEndian16(pps.size(), &avcC);
  avcC.insert(avcC.end(), pps.begin(), pps.end());
  return description;
}

}  // namespace vxrtc_client
