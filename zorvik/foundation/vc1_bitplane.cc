// VC-1 (SMPTE 421M) bitplane decoding over CBitReader.
#include "zorvik/foundation/bit_reader.h"
#include "zorvik/foundation/kernel_log.h"

namespace zorvik {

namespace {

enum Imode { kRaw, kNorm2, kDiff2, kNorm6, kDiff6, kRowskip, kColskip };

const VLCEntry kImodeTable[] = {
    {7, 4, 0},                                                       // header: 7 codes, longest 4 bits
    {0x0, 4, kRaw},   {0x2, 2, kNorm2},   {0x1, 3, kDiff2}, {0x3, 2, kNorm6},
    {0x1, 4, kDiff6}, {0x2, 3, kRowskip}, {0x3, 3, kColskip},
};

// Pairs of macroblocks: value bit 1 is the first, bit 0 the second.
const VLCEntry kNorm2Table[] = {
    {4, 3, 0}, {0x0, 1, 0}, {0x4, 3, 2}, {0x5, 3, 1}, {0x3, 2, 3},
};

bool Fits(const VC1Bitplane* plane, int width, int height) {
  return plane && plane->m_pData && width > 0 && height > 0 &&
         static_cast<uint64_t>(width) * static_cast<uint64_t>(height) <= plane->m_uSize;
}

}  // namespace

int CBitReader::vlc(const VLCEntry* table) {
  const uint32_t count = table[0].code;
  const uint32_t longest = table[0].length;
  const uint32_t peek = Look(longest);
  for (uint32_t i = 1; i <= count; ++i) {
    const VLCEntry& e = table[i];
    if ((peek >> (longest - e.length)) == e.code) {
      skip(e.length);
      return e.value;
    }
  }
  return 0;
}

bool CBitReader::bitplane(VC1Bitplane* plane, int width, int height) {
  if (!plane) return false;
  const bool invert = u_1() != 0;
  // An unknown code cannot happen with a complete table; it would leave the
  // plane raw.
  plane->m_bRawMode = false;
  if (!Fits(plane, width, height)) {
    plane->m_bRawMode = true;
    return true;
  }
  switch (vlc(kImodeTable)) {
    case kRaw: vc1DECBITPL_DecodeRawBits(plane); break;
    case kNorm2: vc1DECBITPL_DecodeNorm2Bits(plane, width, height, invert); break;
    case kDiff2: vc1DECBITPL_DecodeDiff2Bits(plane, width, height, invert); break;
    case kNorm6: vc1DECBITPL_DecodeNorm6Bits(plane, width, height, invert); return false;
    case kDiff6: vc1DECBITPL_DecodeDiff6Bits(plane, width, height, invert); return false;
    case kRowskip: vc1DECBITPL_DecodeRowskipBits(plane, width, height, invert); break;
    case kColskip: vc1DECBITPL_DecodeColskipBits(plane, width, height, invert); break;
    default: plane->m_bRawMode = true; break;
  }
  return true;
}

void CBitReader::vc1DECBITPL_DecodeRawBits(VC1Bitplane* plane) { plane->m_bRawMode = true; }

void CBitReader::vc1DECBITPL_DecodeRowskipBits(VC1Bitplane* plane, int width, int height, bool invert) {
  for (int y = 0; y < height; ++y) {
    const bool coded = u_1() != 0;
    for (int x = 0; x < width; ++x) plane->m_pData[y * width + x] = (coded ? u_1() : 0) ^ (invert ? 1 : 0);
  }
}

void CBitReader::vc1DECBITPL_DecodeColskipBits(VC1Bitplane* plane, int width, int height, bool invert) {
  for (int x = 0; x < width; ++x) {
    const bool coded = u_1() != 0;
    for (int y = 0; y < height; ++y) plane->m_pData[y * width + x] = (coded ? u_1() : 0) ^ (invert ? 1 : 0);
  }
}

void CBitReader::vc1DECBITPL_DecodeNorm2Bits(VC1Bitplane* plane, int width, int height, bool invert) {
  const int total = width * height;
  int i = 0;
  if (total & 1) plane->m_pData[i++] = static_cast<unsigned char>(u_1());
  for (; i + 1 < total; i += 2) {
    const int pair = vlc(kNorm2Table);
    plane->m_pData[i] = static_cast<unsigned char>((pair >> 1) & 1);
    plane->m_pData[i + 1] = static_cast<unsigned char>(pair & 1);
  }
  if (invert) {
    for (int k = 0; k < total; ++k) plane->m_pData[k] ^= 1;
  }
}

void CBitReader::vc1DECBITPL_DecodeNorm6Bits(VC1Bitplane* plane, int width, int height, bool) {
  // The tile code table is not carried. Raw mode would send the caller on
  // reading per-macroblock bits where tile codes stand, so the plane is
  // refused: no value in it, and the reader's place is lost.
  dprintf("[CBitReader] Error - Norm-6 and Diff-6 bitplanes are not supported, plane refused\n");
  plane->m_bRawMode = false;
  for (int i = 0; i < width * height; ++i) plane->m_pData[i] = 0;
}

void CBitReader::vc1DECBITPL_DecodeDiff2Bits(VC1Bitplane* plane, int width, int height, bool invert) {
  vc1DECBITPL_DecodeNorm2Bits(plane, width, height, false);
  vc1DECBITPL_BitplaneDiff(plane, width, height, invert);
}

void CBitReader::vc1DECBITPL_DecodeDiff6Bits(VC1Bitplane* plane, int width, int height, bool) {
  // Refused as Norm-6 is: no prediction over a plane that was not decoded.
  vc1DECBITPL_DecodeNorm6Bits(plane, width, height, false);
}

void CBitReader::vc1DECBITPL_BitplaneDiff(VC1Bitplane* plane, int width, int height, bool invert) {
  unsigned char* b = plane->m_pData;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned char predictor;
      if (x == 0 && y == 0) {
        predictor = invert ? 1 : 0;
      } else if (y == 0) {
        predictor = b[x - 1];
      } else if (x == 0) {
        predictor = b[(y - 1) * width];
      } else {
        const unsigned char left = b[y * width + x - 1];
        const unsigned char top = b[(y - 1) * width + x];
        predictor = left != top ? (invert ? 1 : 0) : left;
      }
      b[y * width + x] ^= predictor;
    }
  }
}

}  // namespace zorvik
