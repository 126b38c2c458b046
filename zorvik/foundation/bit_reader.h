// Reads H.264 syntax elements (fixed-width fields, Exp-Golomb codes) most
// significant bit first, after taking out the emulation-prevention bytes;
// also carries a VC-1 bitplane decoder.
#ifndef ZORVIK_FOUNDATION_BIT_READER_H_
#define ZORVIK_FOUNDATION_BIT_READER_H_

#include <cstdint>

namespace zorvik {

// What ue_v returns for a code of more than 31 leading zero bits.
constexpr uint32_t kBadExpGolomb = 0xFFFFFFFFu;

// One byte per macroblock; raw mode means the bits come per macroblock later.
struct VC1Bitplane {
  unsigned char* m_pData;
  unsigned m_uSize;  // bytes the plane can hold
  bool m_bRawMode;
};

// A code table: a header {count, longest length} and count entries.
struct VLCEntry {
  uint32_t code;
  uint32_t length;
  int value;
};

class CBitReader {
 public:
  // Reads the caller's buffer from bit 0, trusting the caller's knowledge of
  // its length.
  explicit CBitReader(unsigned char* buffer);
  // The same, never reading at or past length (those bits read as 1).
  CBitReader(unsigned char* buffer, unsigned length);
  ~CBitReader();
  CBitReader(const CBitReader&) = delete;
  CBitReader& operator=(const CBitReader&) = delete;

  // Copies at most n bytes without the 03 of each 00 00 03, up to a start
  // code, and reads that copy from now on; 0 when a copy exists.
  int RemovePreventionCode(int n);
  unsigned u_1();
  unsigned u_n(unsigned n);
  unsigned Look(unsigned n);
  void skip(unsigned n);
  unsigned ue_v();
  int se_v();
  bool IsNextStartCode();
  uint32_t GetBitPosition() const { return m_uBitPos; }

  // VC-1 bitplane coding of SMPTE 421M; width and height in macroblocks.
  // False when the plane's mode is refused (Norm-6, Diff-6: no tile code
  // table here) or there is no plane; the reader's place is then unusable.
  bool bitplane(VC1Bitplane* plane, int width, int height);
  int vlc(const VLCEntry* table);

 private:
  unsigned Bit(uint32_t position) const;
  void vc1DECBITPL_DecodeRawBits(VC1Bitplane* plane);
  void vc1DECBITPL_DecodeRowskipBits(VC1Bitplane* plane, int width, int height, bool invert);
  void vc1DECBITPL_DecodeColskipBits(VC1Bitplane* plane, int width, int height, bool invert);
  void vc1DECBITPL_DecodeNorm2Bits(VC1Bitplane* plane, int width, int height, bool invert);
  void vc1DECBITPL_DecodeNorm6Bits(VC1Bitplane* plane, int width, int height, bool invert);
  void vc1DECBITPL_DecodeDiff2Bits(VC1Bitplane* plane, int width, int height, bool invert);
  void vc1DECBITPL_DecodeDiff6Bits(VC1Bitplane* plane, int width, int height, bool invert);
  void vc1DECBITPL_BitplaneDiff(VC1Bitplane* plane, int width, int height, bool invert);

  unsigned char* m_pData;
  uint32_t m_uBitPos = 0;
  unsigned char* m_pCopy = nullptr;
  uint32_t m_uCopyLen = 0;
  // Bytes that may be read; 0 for the caller's buffer of unknown length.
  uint32_t m_uLimit = 0;
};

// H.264 reference-decoder style helpers: the length (2z + 1) of the
// Exp-Golomb code word at a bit offset, with its z info bits; -1 when the
// code runs past byteCount bytes (a negative byteCount means unknown) or has
// more than 31 leading zeros.
int GetVLCSymbol(const unsigned char* buffer, int bitOffset, int* info, int byteCount = -1);
// value = 2^(length / 2) + info - 1.
void linfo_ue(int length, int info, int* value);

}  // namespace zorvik

#endif  // ZORVIK_FOUNDATION_BIT_READER_H_
