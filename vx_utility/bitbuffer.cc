/*
 * Moves bit fields through a byte array, most significant bit first. The position is a byte offset
 * plus a bit offset of 0 to 7, and reads and writes on one object share it. Reads peek and then
 * consume, while writes fill the bytes and then consume, so the position advances only after the
 * remaining bits were checked. The Exp-Golomb codes are built on these same two paths.
 */
#include "vx_utility/bitbuffer.h"

#include "vx_utility/library_logging.h"

namespace vx_utility {

// A count of 8 gives the mask 0x100 - 1 = 0xFF, so the byte passes unchanged. LowestBits(0xB4, 3)
// masks with 7 and gives 4.
uint8_t LowestBits(uint8_t byte, uint32_t count) {
  if (count > 8) {
    VX_UTILITY_LOGF(LS_ERROR, "bit_count = %d is not valid", static_cast<int>(count));
    count = 8;
  }
  return static_cast<uint8_t>(byte & ((1u << count) - 1));
}

uint8_t HighestBits(uint8_t byte, uint32_t count) {
  if (count > 8) {
    VX_UTILITY_LOGF(LS_ERROR, "bit_count = %d is not valid", static_cast<int>(count));
    count = 8;
  }
  // For 0xB4 and a count of 3 the shift is 5, which leaves binary 101, so 5. A count of 0 moves
  // the mask wholly above the byte and gives 0.
  const uint32_t shift = 8 - count;
  return static_cast<uint8_t>((byte & (0xFFu << shift)) >> shift);
}

uint8_t HighestByte(uint64_t val) { return static_cast<uint8_t>(val >> 56); }

uint8_t WritePartialByte(uint8_t source, uint32_t source_bit_count,
                         uint8_t target, uint32_t target_bit_offset) {
  if (target_bit_offset > 7) {
    VX_UTILITY_LOGF(LS_ERROR, "target_bit_offset = %d is not valid",
            static_cast<int>(target_bit_offset));
  }
  if (source_bit_count > 8) {
    VX_UTILITY_LOGF(LS_ERROR, "source_bit_count = %d is not valid",
            static_cast<int>(source_bit_count));
  }
  if (8 - static_cast<int64_t>(target_bit_offset) <
      static_cast<int64_t>(source_bit_count)) {
    VX_UTILITY_LOGF(LS_ERROR, "target_bit_offset = %d & source_bit_count = %d are not valid",
            static_cast<int>(target_bit_offset),
            static_cast<int>(source_bit_count));
  }
  // Out-of-range arguments are clamped so the shifts stay defined; bits that
  // fall off the byte are dropped.
  const uint32_t count = source_bit_count > 8 ? 8 : source_bit_count;
  const uint32_t offset = target_bit_offset > 8 ? 8 : target_bit_offset;
  // With count 3 and offset 2 the mask is 0xE0 >> 2 = 0x38; source 0xA0 over target 0xFF then
  // gives 0xC7 | 0x28 = 0xEF. An offset of 8 empties the mask and leaves the target as it was.
  const uint32_t mask = ((0xFFu << (8 - count)) & 0xFFu) >> offset;
  // Only the `count` highest bits of the source are taken, whatever the
  // bits below them hold.
  const uint32_t bits = (static_cast<uint32_t>(source) >> offset) & mask;
  return static_cast<uint8_t>((target & ~mask) | bits);
}

uint32_t CountBits(uint64_t val) {
  // The builtin has no defined result for 0, hence the separate case. For 5 it counts 61 leading
  // zeros, which gives 3.
  return val == 0 ? 0 : 64 - static_cast<uint32_t>(__builtin_clzll(val));
}

BitBuffer::BitBuffer(const uint8_t* bytes, uint32_t byte_count)
    : bytes_(bytes), byte_count_(byte_count), byte_offset_(0), bit_offset_(0) {
  if (!bytes_ && byte_count_ > 0) {
    VX_UTILITY_LOG(LS_ERROR) << "parameters are nullptr";
    // A count of 0 makes the remaining-bit checks fail before the null pointer could be read or
    // written.
    byte_count_ = 0;
  }
}

uint64_t BitBuffer::RemainingBitCount() const {
  // Computed in 64 bits because the bit count of a large buffer exceeds 32. The subtraction relies
  // on byte_offset_ never passing byte_count_ and on bit_offset_ being 0 at the very end.
  return (static_cast<uint64_t>(byte_count_) - byte_offset_) * 8 - bit_offset_;
}

bool BitBuffer::PeekBits(uint32_t* val, uint32_t bit_count) {
  if (!val || bit_count > 32 || bit_count > RemainingBitCount()) return false;
  uint64_t result = 0;
  uint32_t byte = byte_offset_;
  uint32_t bit = bit_offset_;
  uint32_t left = bit_count;
  while (left > 0) {
    const uint32_t available = 8 - bit;
    const uint32_t take = left < available ? left : available;
    // Five bits read from bit offset 6 take the 2 lowest bits of this byte (shift 0), then the 3
    // highest of the next (shift 5).
    const uint32_t chunk =
        (static_cast<uint32_t>(bytes_[byte]) >> (available - take)) &
        ((1u << take) - 1);
    result = (result << take) | chunk;
    left -= take;
    bit += take;
    if (bit == 8) {
      bit = 0;
      ++byte;
    }
  }
  *val = static_cast<uint32_t>(result);
  return true;
}

bool BitBuffer::ConsumeBits(uint32_t bit_count) {
  if (bit_count > RemainingBitCount()) return false;
  // The sum is 64-bit so that a count near the 32-bit limit cannot wrap. Offset 5 plus 14 bits is
  // 19: two bytes on, at bit 3.
  const uint64_t bits = static_cast<uint64_t>(bit_offset_) + bit_count;
  byte_offset_ += static_cast<uint32_t>(bits / 8);
  bit_offset_ = static_cast<uint32_t>(bits % 8);
  return true;
}

bool BitBuffer::ConsumeBytes(uint32_t byte_count) {
  if (static_cast<uint64_t>(byte_count) * 8 > RemainingBitCount()) return false;
  byte_offset_ += byte_count;
  return true;
}

bool BitBuffer::ReadBits(uint32_t* val, uint32_t bit_count) {
  return PeekBits(val, bit_count) && ConsumeBits(bit_count);
}

bool BitBuffer::ReadUInt8(uint8_t* val) {
  uint32_t bits = 0;
  if (!val || !ReadBits(&bits, 8)) return false;
  *val = static_cast<uint8_t>(bits);
  return true;
}

bool BitBuffer::ReadUInt16(uint16_t* val) {
  uint32_t bits = 0;
  if (!val || !ReadBits(&bits, 16)) return false;
  *val = static_cast<uint16_t>(bits);
  return true;
}

bool BitBuffer::ReadUInt32(uint32_t* val) { return ReadBits(val, 32); }

bool BitBuffer::ReadExponentialGolomb(uint32_t* val) {
  if (!val) return false;
  // Counting the zeros consumes them, so a failure further on needs the starting position back.
  const uint32_t saved_byte = byte_offset_;
  const uint32_t saved_bit = bit_offset_;

  uint32_t zeros = 0;
  uint32_t bit = 0;
  // Past 31 zeros the code cannot fit, so there is no need to count on.
  while (zeros < 32 && PeekBits(&bit, 1) && bit == 0) {
    ++zeros;
    ConsumeBits(1);
  }
  // The 1 bit that ended the loop was only peeked, so it is read here as the top bit of the code.
  // For 00101 there are two zeros, three bits are read, the code is 5 and the value 4.
  const uint32_t value_bits = zeros + 1;
  uint32_t code = 0;
  if (value_bits > 32 || !ReadBits(&code, value_bits)) {
    byte_offset_ = saved_byte;
    bit_offset_ = saved_bit;
    return false;
  }
  *val = code - 1;
  return true;
}

bool BitBuffer::ReadSignedExponentialGolomb(int32_t* val) {
  uint32_t k = 0;
  if (!val || !ReadExponentialGolomb(&k)) return false;
  // Odd codes are positive and even ones zero or negative: 3 gives 2 and 4 gives -2.
  const int64_t half = static_cast<int64_t>(k / 2);
  *val = static_cast<int32_t>((k & 1) ? half + 1 : -half);
  return true;
}

bool BitBuffer::Seek(uint32_t byte_offset, uint32_t bit_offset) {
  // These limits keep RemainingBitCount from going below zero.
  if (bit_offset > 7 || byte_offset > byte_count_ ||
      (byte_offset == byte_count_ && bit_offset > 0)) {
    return false;
  }
  byte_offset_ = byte_offset;
  bit_offset_ = bit_offset;
  return true;
}

void BitBuffer::GetCurrentOffset(uint32_t* out_byte_offset,
                                 uint32_t* out_bit_offset) {
  if (!out_byte_offset || !out_bit_offset) {
    VX_UTILITY_LOG(LS_ERROR) << "invalid input";
    return;
  }
  *out_byte_offset = byte_offset_;
  *out_bit_offset = bit_offset_;
}

BitBufferWriter::BitBufferWriter(uint8_t* bytes, uint32_t byte_count)
    : BitBuffer(bytes, byte_count), writable_bytes_(bytes) {}

bool BitBufferWriter::WriteBits(uint64_t val, uint32_t bit_count) {
  // A count of 0 would shift the 64-bit value by 64 below, which is undefined.
  if (bit_count == 0 || bit_count > 64) {
    VX_UTILITY_LOGF(LS_ERROR, "bit_count = %d is not valid",
            static_cast<int>(bit_count));
    return false;
  }
  if (bit_count > RemainingBitCount()) return false;

  // Left-align the value so its first bit is the top bit of the word.
  uint64_t bits = val << (64 - bit_count);
  uint32_t index = byte_offset_;
  uint32_t left = bit_count;

  // Only the first and last bytes can be partial and must keep their neighbouring bits. Twelve
  // bits from bit offset 6 are split into 2, 8 and 2.
  const uint32_t first = left < 8 - bit_offset_ ? left : 8 - bit_offset_;
  writable_bytes_[index] = WritePartialByte(HighestByte(bits), first,
                                            writable_bytes_[index], bit_offset_);
  left -= first;
  if (left == 0) return ConsumeBits(bit_count);
  bits <<= first;
  ++index;
  while (left >= 8) {
    writable_bytes_[index++] = HighestByte(bits);
    bits <<= 8;
    left -= 8;
  }
  if (left > 0) {
    writable_bytes_[index] =
        WritePartialByte(HighestByte(bits), left, writable_bytes_[index], 0);
  }
  return ConsumeBits(bit_count);
}

bool BitBufferWriter::WriteUInt8(uint8_t val) { return WriteBits(val, 8); }
bool BitBufferWriter::WriteUInt16(uint16_t val) { return WriteBits(val, 16); }
bool BitBufferWriter::WriteUInt32(uint32_t val) { return WriteBits(val, 32); }

bool BitBufferWriter::WriteExponentialGolomb(uint32_t val) {
  // val + 1 would need 33 bits, hence a 65-bit code, more than WriteBits takes.
  if (val == UINT32_MAX) return false;
  const uint64_t code = static_cast<uint64_t>(val) + 1;
  // The prefix zeros come from asking for more bits than the code has: value 4 has the 3-bit code
  // 5, written in 5 bits as 00101.
  return WriteBits(code, 2 * (CountBits(code) - 1) + 1);
}

bool BitBufferWriter::WriteSignedExponentialGolomb(int32_t val) {
  if (val == 0) return WriteBits(1, 1);
  if (val == INT32_MIN) return false;
  const int64_t wide = val;
  // The inverse of the signed read: 2 becomes 3 and -2 becomes 4. The 64-bit copy keeps the
  // doubling from overflowing.
  const uint64_t code = wide > 0 ? 2 * wide - 1 : -2 * wide;
  return WriteExponentialGolomb(static_cast<uint32_t>(code));
}

}  // namespace vx_utility
