#ifndef VX_UTILITY_BITBUFFER_H_
#define VX_UTILITY_BITBUFFER_H_

#include <cstdint>

namespace vx_utility {

// The `count` lowest bits of `byte`.
uint8_t LowestBits(uint8_t byte, uint32_t count);
// The `count` highest bits of `byte`, as a number.
uint8_t HighestBits(uint8_t byte, uint32_t count);
uint8_t HighestByte(uint64_t val);
// Replaces the bits of `target` from `target_bit_offset` on (counted from the
// most significant bit) with the `source_bit_count` highest bits of `source`.
uint8_t WritePartialByte(uint8_t source, uint32_t source_bit_count,
                         uint8_t target, uint32_t target_bit_offset);
// Number of significant bits: 0 for 0, 64 when the top bit is set.
uint32_t CountBits(uint64_t val);

// Reads bit fields most significant bit first, with the Exp-Golomb codes of
// H.264. Points into bytes the caller keeps alive; every read returns false
// without moving when too few bits remain.
class BitBuffer {
 public:
  BitBuffer(const uint8_t* bytes, uint32_t byte_count);

  uint64_t RemainingBitCount() const;

  // Up to 32 bits, the first one most significant.
  bool PeekBits(uint32_t* val, uint32_t bit_count);
  bool ReadBits(uint32_t* val, uint32_t bit_count);
  bool ReadUInt8(uint8_t* val);
  bool ReadUInt16(uint16_t* val);
  bool ReadUInt32(uint32_t* val);
  bool ConsumeBits(uint32_t bit_count);
  bool ConsumeBytes(uint32_t byte_count);

  // ue(v): fails, keeping the position, for codes longer than 32 bits or
  // cut short by the end of the data.
  bool ReadExponentialGolomb(uint32_t* val);
  // se(v).
  bool ReadSignedExponentialGolomb(int32_t* val);

  // Accepts any position inside the data and the very end (byte_count, 0).
  bool Seek(uint32_t byte_offset, uint32_t bit_offset);
  void GetCurrentOffset(uint32_t* out_byte_offset, uint32_t* out_bit_offset);

 protected:
  const uint8_t* bytes_;
  uint32_t byte_count_;
  uint32_t byte_offset_;
  // 0 to 7; bit 0 is the most significant bit of a byte.
  uint32_t bit_offset_;
};

// Writes bit fields into caller-owned bytes; reading works on the same
// position. Writes that do not fit return false and change nothing.
class BitBufferWriter : public BitBuffer {
 public:
  BitBufferWriter(uint8_t* bytes, uint32_t byte_count);

  // The `bit_count` (1 to 64) low bits of `val`, most significant first.
  bool WriteBits(uint64_t val, uint32_t bit_count);
  bool WriteUInt8(uint8_t val);
  bool WriteUInt16(uint16_t val);
  bool WriteUInt32(uint32_t val);
  // ue(v); the largest 32-bit value has no code.
  bool WriteExponentialGolomb(uint32_t val);
  // se(v); the smallest 32-bit value has no code.
  bool WriteSignedExponentialGolomb(int32_t val);

 private:
  uint8_t* writable_bytes_;
};

}  // namespace vx_utility

#endif  // VX_UTILITY_BITBUFFER_H_
