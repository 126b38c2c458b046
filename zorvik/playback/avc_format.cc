#include "zorvik/playback/avc_format.h"

#include "vx_utility/byte_buffer.h"
#include "zorvik/foundation/bit_reader.h"

namespace zorvik {
namespace {

constexpr int kMaxSide = 16384;
constexpr size_t kMaxParameterSet = 0xFFFF;

bool HasChromaInfo(unsigned profile) {
  switch (profile) {
    case 44: case 83: case 86: case 100: case 110: case 118: case 122: case 128: case 134: case 135: case 138:
    case 139: case 244:
      return true;
    default:
      return false;
  }
}

void SkipScalingList(CBitReader& bits, int size) {
  int last = 8;
  int next = 8;
  for (int j = 0; j < size; ++j) {
    if (next != 0) {
      next = (last + bits.se_v() + 256) % 256;
    }
    if (next != 0) last = next;
  }
}

// Reads the picture size of an SPS NAL unit (header byte included).
bool ParseSpsSize(const std::vector<uint8_t>& sps, int* width, int* height) {
  if (sps.size() < 4) return false;
  std::vector<uint8_t> copy(sps.begin() + 1, sps.end());
  CBitReader bits(copy.data(), static_cast<unsigned>(copy.size()));
  bits.RemovePreventionCode(static_cast<int>(copy.size()));
  const unsigned profile = bits.u_n(8);
  bits.skip(16);
  if (bits.ue_v() > 31) return false;
  unsigned chroma = 1;
  bool separatePlanes = false;
  if (HasChromaInfo(profile)) {
    chroma = bits.ue_v();
    if (chroma > 3) return false;
    if (chroma == 3) separatePlanes = bits.u_1();
    if (bits.ue_v() > 6 || bits.ue_v() > 6) return false;
    bits.skip(1);
    if (bits.u_1()) {
      for (int i = 0; i < (chroma != 3 ? 8 : 12); ++i) {
        if (bits.u_1()) SkipScalingList(bits, i < 6 ? 16 : 64);
      }
    }
  }
  if (bits.ue_v() > 12) return false;
  const unsigned pocType = bits.ue_v();
  if (pocType == 0) {
    if (bits.ue_v() > 12) return false;
  } else if (pocType == 1) {
    bits.skip(1);
    bits.se_v();
    bits.se_v();
    const unsigned cycle = bits.ue_v();
    if (cycle > 255) return false;
    for (unsigned i = 0; i < cycle; ++i) bits.se_v();
  } else if (pocType != 2) {
    return false;
  }
  bits.ue_v();
  bits.skip(1);
  const unsigned widthMbs = bits.ue_v();
  const unsigned heightUnits = bits.ue_v();
  if (widthMbs >= kMaxSide / 16 || heightUnits >= kMaxSide / 16) return false;
  const unsigned frameMbsOnly = bits.u_1();
  if (!frameMbsOnly) bits.skip(1);
  bits.skip(1);
  int w = static_cast<int>(widthMbs + 1) * 16;
  int h = static_cast<int>((2 - frameMbsOnly) * (heightUnits + 1)) * 16;
  if (bits.u_1()) {
    const unsigned left = bits.ue_v();
    const unsigned right = bits.ue_v();
    const unsigned top = bits.ue_v();
    const unsigned bottom = bits.ue_v();
    if (left > kMaxSide || right > kMaxSide || top > kMaxSide || bottom > kMaxSide) return false;
    const bool monochrome = chroma == 0 || separatePlanes;
    const int unitX = (monochrome || chroma == 3) ? 1 : 2;
    const int unitY = ((monochrome || chroma != 1) ? 1 : 2) * static_cast<int>(2 - frameMbsOnly);
    w -= static_cast<int>(left + right) * unitX;
    h -= static_cast<int>(top + bottom) * unitY;
  }
  if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide) return false;
  *width = w;
  *height = h;
  return true;
}

}  // namespace

bool BuildAvcFormat(const std::vector<uint8_t>& sps, const std::vector<uint8_t>& pps, AvcFormat* format) {
  if (sps.size() < 4 || pps.empty() || sps.size() > kMaxParameterSet || pps.size() > kMaxParameterSet) return false;
  AvcFormat built;
  if (!ParseSpsSize(sps, &built.width, &built.height)) return false;
  vx_utility::ByteBufferWriter record;
  record.WriteUInt8(1);
  record.WriteUInt8(sps[1]);
  record.WriteUInt8(sps[2]);
  record.WriteUInt8(sps[3]);
  record.WriteUInt8(0xFF);  // four-byte NAL lengths
  record.WriteUInt8(0xE1);  // one SPS
  record.WriteUInt16(static_cast<uint16_t>(sps.size()));
  record.WriteBytes(reinterpret_cast<const char*>(sps.data()), static_cast<uint32_t>(sps.size()));
  record.WriteUInt8(1);
  record.WriteUInt16(static_cast<uint16_t>(pps.size()));
  record.WriteBytes(reinterpret_cast<const char*>(pps.data()), static_cast<uint32_t>(pps.size()));
  const auto* bytes = reinterpret_cast<const uint8_t*>(record.Data());
  built.avcC.assign(bytes, bytes + record.Length());
  *format = std::move(built);
  return true;
}

}  // namespace zorvik
