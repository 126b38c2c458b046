// Start-code scanning of H.264 Annex-B buffers as the MP4 writer and
// generator need it: three-byte 00 00 01 codes sought at positions 0 to
// length - 5, so the NAL header byte behind a code is always inside the
// buffer. Units lose the zero bytes that trail them (a zero opening a
// four-byte start code belongs to no unit).
#ifndef ZORVIK_PLAYBACK_ANNEXB_SCAN_H_
#define ZORVIK_PLAYBACK_ANNEXB_SCAN_H_

#include <cstdint>

namespace zorvik {

constexpr uint8_t kNalSlice = 1;
constexpr uint8_t kNalIdrSlice = 5;
constexpr uint8_t kNalSps = 7;
constexpr uint8_t kNalPps = 8;

// Walks the units of an Annex-B buffer in order.
class AnnexBScanner {
 public:
  AnnexBScanner(const uint8_t* data, uint32_t length);
  // The next unit behind a start code: its first byte (the NAL header) and
  // its length up to the next start code or the end, trailing zeros taken
  // off. False when no start code is left.
  bool Next(const uint8_t** unit, uint32_t* length);
  // Whether a start code follows the unit Next returned last.
  bool HasMore() const { return m_llNext >= 0; }

 private:
  // Position of the next start code at or after `from`, or -1.
  int64_t Find(uint32_t from) const;

  const uint8_t* m_pData;
  uint32_t m_uLength;
  int64_t m_llNext;
};

inline uint8_t NalType(const uint8_t* unit) { return unit[0] & 0x1F; }

// Bytes NALUStartCode2Len may write for an input of `length` bytes.
uint32_t LengthPrefixedBound(uint32_t length);

// Rewrites an Annex-B buffer with four-byte big-endian length prefixes into
// destination (capacity bytes); *outLength gets the total, 0 when no start
// code was found, the length is 4 or less, or the output would not fit.
void NALUStartCode2Len(const uint8_t* source, uint32_t length, uint8_t* destination, uint32_t capacity,
                       uint32_t* outLength);

// An IDR slice comes before any non-IDR slice.
bool IsH264KeyFrame(const uint8_t* data, uint32_t length);

// Any unit of type 5 (IDR slice) or 7 (SPS): the writer's sync samples.
bool HasSyncUnit(const uint8_t* data, uint32_t length);

}  // namespace zorvik

#endif  // ZORVIK_PLAYBACK_ANNEXB_SCAN_H_
