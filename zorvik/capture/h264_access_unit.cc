/*
 * Cuts an Annex-B buffer into NAL units and writes the wanted ones back out. SplitAnnexB does the
 * parsing for both HoldsIdrSlice and Build, and its units point into the caller's buffer, so they
 * last only as long as it does. Build keeps parameter sets from call to call, so a builder belongs
 * to one stream.
 */
#include "zorvik/capture/h264_access_unit.h"

namespace zorvik {
namespace {

constexpr uint8_t kStartCode[] = {0, 0, 0, 1};
constexpr int kNalSlice = 1;
constexpr int kNalIdrSlice = 5;
constexpr int kNalSps = 7;
constexpr int kNalPps = 8;

void AppendNal(const uint8_t* data, size_t size, std::vector<uint8_t>* out) {
  out->insert(out->end(), kStartCode, kStartCode + sizeof(kStartCode));
  out->insert(out->end(), data, data + size);
}

}  // namespace

std::vector<NalUnit> SplitAnnexB(const uint8_t* data, size_t size) {
  std::vector<NalUnit> units;
  size_t begin = 0;
  bool inUnit = false;
  size_t i = 0;
  // Trimming zeros also removes the first byte of a four-byte start code: in 67 AA 00 00 00 01 the
  // match is at index 3, and the unit ends at 2. Empty units are dropped, so callers may read
  // data[0].
  auto close = [&](size_t end) {
    while (end > begin && data[end - 1] == 0) --end;
    if (inUnit && end > begin) units.push_back({data + begin, end - begin});
  };
  while (i + 2 < size) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      close(i);
      i += 3;
      begin = i;
      inUnit = true;
    } else {
      ++i;
    }
  }
  close(size);
  return units;
}

bool HoldsIdrSlice(const uint8_t* data, size_t size) {
  for (const NalUnit& nal : SplitAnnexB(data, size)) {
    if ((nal.data[0] & 0x1F) == kNalIdrSlice) return true;
  }
  return false;
}

bool H264AccessUnitBuilder::Build(const uint8_t* data, size_t size, std::vector<uint8_t>* out) {
  bool idr = false;
  for (const NalUnit& nal : SplitAnnexB(data, size)) {
    const int type = nal.data[0] & 0x1F;
    if (type == kNalSps) {
      m_sps.assign(nal.data, nal.data + nal.size);
    } else if (type == kNalPps) {
      m_pps.assign(nal.data, nal.data + nal.size);
    } else if (type == kNalIdrSlice || type == kNalSlice) {
      // Later IDR slices of the same call follow without another set, and nothing is inserted
      // until both SPS and PPS are known.
      if (type == kNalIdrSlice && !idr) {
        idr = true;
        if (!m_sps.empty() && !m_pps.empty()) {
          AppendNal(m_sps.data(), m_sps.size(), out);
          AppendNal(m_pps.data(), m_pps.size(), out);
        }
      }
      AppendNal(nal.data, nal.size, out);
    }
  }
  return idr;
}

}  // namespace zorvik
