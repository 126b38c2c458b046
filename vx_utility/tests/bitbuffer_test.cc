/*
 * Checks bit-level reading and writing, Exp-Golomb codes and the small byte helpers beneath them.
 * Expected data is mostly spelled as strings of '0' and '1', which BitsToBytes packs most
 * significant bit first. WrittenUe and ReadUe test each direction separately against the same
 * string, so a writer and a reader that share a mistake cannot cover for each other. Many failure
 * checks also look at the offset or remaining bit count afterwards, because a refused operation
 * must not move the position. BufferLogCapture is set up before the calls whose log text is
 * examined.
 */
#include "vx_utility/bitbuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vx_utility/tests/buffer_log_capture.h"

namespace vx_utility {
namespace {

using testing::BufferLogCapture;

// "0101..." to bytes, most significant bit first, the tail padded with 0.
std::vector<uint8_t> BitsToBytes(const std::string& bits) {
  // Rounds up to whole bytes: 9 bits take (9 + 7) / 8 = 2 bytes, and the last 7 bits stay 0.
  std::vector<uint8_t> bytes((bits.size() + 7) / 8, 0);
  for (size_t i = 0; i < bits.size(); ++i) {
    if (bits[i] == '1') bytes[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  }
  return bytes;
}

// The index runs from width down to 1 so that the unsigned counter does not wrap below zero. Width
// 0 gives an empty string, which code number 0 relies on, as its code has no suffix digits.
std::string BinaryDigits(uint64_t value, uint32_t width) {
  std::string digits;
  for (uint32_t i = width; i > 0; --i) digits += ((value >> (i - 1)) & 1) ? '1' : '0';
  return digits;
}

// Bit offsets count from the most significant bit of the byte. The starting 99 matches no expected
// offset, so an output that is not set shows up. A BitBufferWriter can be passed too.
void ExpectOffset(BitBuffer* buffer, uint32_t byte, uint32_t bit) {
  uint32_t byte_offset = 99, bit_offset = 99;
  buffer->GetCurrentOffset(&byte_offset, &bit_offset);
  EXPECT_EQ(byte, byte_offset);
  EXPECT_EQ(bit, bit_offset);
}

// Table 9-2 of ITU-T H.264: bit strings of the first codeNums.
struct CodeString {
  uint32_t code_num;
  const char* bits;
};
const CodeString kCodeStrings[] = {
    {0, "1"},           {1, "010"},         {2, "011"},
    {3, "00100"},       {4, "00101"},       {5, "00110"},
    {6, "00111"},       {7, "0001000"},     {8, "0001001"},
    {9, "0001010"},     {10, "0001011"},    {11, "0001100"},
    {12, "0001101"},    {13, "0001110"},    {14, "0001111"},
    {15, "000010000"},  {16, "000010001"},  {17, "000010010"},
    {18, "000010011"},  {19, "000010100"},  {20, "000010101"},
    {21, "000010110"},  {22, "000010111"},  {23, "000011000"},
    {24, "000011001"},  {25, "000011010"},  {26, "000011011"},
    {27, "000011100"},  {28, "000011101"},  {29, "000011110"},
    {30, "000011111"},
};

// Writes one ue code into a fresh buffer; the written bits as a string.
std::string WrittenUe(uint32_t code_num, uint32_t* bit_count) {
  // Nine bytes give 72 bits, more than the longest code of 31 + 1 + 31 = 63 bits, so there are
  // spare bits after each code to check for stray writes.
  std::vector<uint8_t> bytes(9, 0);
  BitBufferWriter writer(bytes.data(), static_cast<uint32_t>(bytes.size()));
  EXPECT_TRUE(writer.WriteExponentialGolomb(code_num));
  *bit_count = static_cast<uint32_t>(72 - writer.RemainingBitCount());
  std::string bits;
  for (uint32_t i = 0; i < *bit_count; ++i)
    bits += (bytes[i / 8] & (0x80 >> (i % 8))) ? '1' : '0';
  // Nothing beyond the code was touched.
  for (uint32_t i = *bit_count; i < 72; ++i)
    EXPECT_FALSE(bytes[i / 8] & (0x80 >> (i % 8))) << "bit " << i;
  return bits;
}

// Success is reported through ok, since 0 is also a valid code number. The bits left over must
// equal the padding added by BitsToBytes: "010" fills 3 of 8 bits, so 5 must remain.
uint32_t ReadUe(const std::string& bits, bool* ok) {
  const std::vector<uint8_t> bytes = BitsToBytes(bits);
  BitBuffer reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
  uint32_t value = 0;
  *ok = reader.ReadExponentialGolomb(&value);
  EXPECT_EQ(bytes.size() * 8 - bits.size(), reader.RemainingBitCount());
  return value;
}

TEST(BitBufferTest, UnsignedExpGolombMatchesCodeTable) {
  for (const CodeString& c : kCodeStrings) {
    SCOPED_TRACE(c.code_num);
    uint32_t bit_count = 0;
    EXPECT_EQ(c.bits, WrittenUe(c.code_num, &bit_count));
    bool ok = false;
    EXPECT_EQ(c.code_num, ReadUe(c.bits, &ok));
    EXPECT_TRUE(ok);
  }

  // The same table in its range form, 0...0 1 x...x with codeNum =
  // 2^n - 1 + x, carried on up to the 32-bit limit.
  struct Range {
    uint32_t zeros;
    uint32_t first;
    uint32_t last;
  };
  // A row with n zeros runs from 2^n - 1 to 2^(n+1) - 2; four zeros give 15 to 30.
  const Range ranges[] = {{0, 0, 0},           {1, 1, 2},
                          {2, 3, 6},           {3, 7, 14},
                          {4, 15, 30},         {5, 31, 62},
                          {15, 32767, 65534},  {31, 2147483647u, 4294967294u}};
  for (const Range& r : ranges) {
    for (uint64_t code_num : {static_cast<uint64_t>(r.first),
                              static_cast<uint64_t>(r.first) + 1,
                              static_cast<uint64_t>(r.last)}) {
      // The row with no zeros holds only code number 0, so its first + 1 lies outside the range
      // and is skipped.
      if (code_num > r.last) continue;
      SCOPED_TRACE(code_num);
      // Code number 8 lies in the row with three zeros that starts at 7: "000", "1" and 8 - 7 in
      // three digits, "001", make "0001001".
      const std::string expected = std::string(r.zeros, '0') + "1" +
                                   BinaryDigits(code_num - r.first, r.zeros);
      uint32_t bit_count = 0;
      EXPECT_EQ(expected, WrittenUe(static_cast<uint32_t>(code_num), &bit_count));
      bool ok = false;
      EXPECT_EQ(code_num, ReadUe(expected, &ok));
      EXPECT_TRUE(ok);
    }
  }

  std::vector<uint8_t> bytes(16, 0);
  BitBufferWriter writer(bytes.data(), 16);
  // A code carries codeNum + 1, which here is 2^32 and needs 33 bits. The code would take 65 bits
  // and 128 are free, so the refusal comes from the value and not from lack of room.
  EXPECT_FALSE(writer.WriteExponentialGolomb(0xFFFFFFFFu));
  EXPECT_EQ(128u, writer.RemainingBitCount());
}

// Codes of odd length laid end to end start at changing bit offsets and cross byte borders, which
// the single-code checks do not cover. The 31 codes take 227 bits, so 29 bytes with 5 padding bits
// that must stay 0.
TEST(BitBufferTest, CodeSequenceRoundTrips) {
  std::string all;
  for (const CodeString& c : kCodeStrings) all += c.bits;
  std::vector<uint8_t> bytes((all.size() + 7) / 8, 0);
  BitBufferWriter writer(bytes.data(), static_cast<uint32_t>(bytes.size()));
  for (const CodeString& c : kCodeStrings)
    ASSERT_TRUE(writer.WriteExponentialGolomb(c.code_num));
  EXPECT_EQ(BitsToBytes(all), bytes);

  BitBuffer reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
  for (const CodeString& c : kCodeStrings) {
    uint32_t value = 0;
    ASSERT_TRUE(reader.ReadExponentialGolomb(&value));
    EXPECT_EQ(c.code_num, value);
  }
}

// Table 9-3 of ITU-T H.264: codeNum k maps to (-1)^(k+1) * Ceil(k / 2).
TEST(BitBufferTest, SignedExpGolombMatchesMappingTable) {
  struct Mapping {
    uint32_t code_num;
    int32_t value;
  };
  // The last two rows are the limits: 2147483647 maps to 2 * 2147483647 - 1 = 4294967293, and
  // -2147483647 maps to 2 * 2147483647 = 4294967294, the largest code number that can be written.
  const Mapping mappings[] = {
      {0, 0},   {1, 1},   {2, -1},  {3, 2},   {4, -2},  {5, 3},
      {6, -3},  {7, 4},   {8, -4},  {9, 5},   {10, -5}, {29, 15},
      {30, -15}, {4294967293u, 2147483647}, {4294967294u, -2147483647},
  };
  for (const Mapping& m : mappings) {
    SCOPED_TRACE(m.value);
    std::vector<uint8_t> ue_bytes(9, 0), se_bytes(9, 0);
    BitBufferWriter ue_writer(ue_bytes.data(), 9);
    BitBufferWriter se_writer(se_bytes.data(), 9);
    ASSERT_TRUE(ue_writer.WriteExponentialGolomb(m.code_num));
    ASSERT_TRUE(se_writer.WriteSignedExponentialGolomb(m.value));
    // A signed code is the unsigned code of the mapped number, so both writers must produce
    // identical bytes.
    EXPECT_EQ(ue_bytes, se_bytes);
    EXPECT_EQ(ue_writer.RemainingBitCount(), se_writer.RemainingBitCount());

    BitBuffer reader(ue_bytes.data(), 9);
    int32_t value = 0;
    ASSERT_TRUE(reader.ReadSignedExponentialGolomb(&value));
    EXPECT_EQ(m.value, value);
  }
  std::vector<uint8_t> bytes(16, 0);
  BitBufferWriter writer(bytes.data(), 16);
  // INT32_MIN would map to 2^32, beyond the largest code number, so it has no code and nothing may
  // be written.
  EXPECT_FALSE(writer.WriteSignedExponentialGolomb(INT32_MIN));
  EXPECT_EQ(128u, writer.RemainingBitCount());
}

TEST(BitBufferTest, ExpGolombFailuresKeepPosition) {
  // 1 | 010 | 0000: 0, then 1, then a code cut off by the end.
  const uint8_t byte = 0xA0;
  BitBuffer reader(&byte, 1);
  uint32_t value = 99;
  ASSERT_TRUE(reader.ReadExponentialGolomb(&value));
  EXPECT_EQ(0u, value);
  ASSERT_TRUE(reader.ReadExponentialGolomb(&value));
  EXPECT_EQ(1u, value);
  EXPECT_FALSE(reader.ReadExponentialGolomb(&value));
  // The two good codes took 1 + 3 bits; the failed read must give back any zeros it scanned.
  ExpectOffset(&reader, 0, 4);
  EXPECT_FALSE(reader.ReadExponentialGolomb(nullptr));
  int32_t signed_value = 0;
  EXPECT_FALSE(reader.ReadSignedExponentialGolomb(&signed_value));
  ExpectOffset(&reader, 0, 4);

  // 32 leading zeros make a code longer than 32 bits.
  const std::vector<uint8_t> too_long = BitsToBytes(std::string(32, '0') + "1" + std::string(32, '0'));
  // All 65 bits of the code are present in the 9 bytes, so only its length can be the reason for
  // refusing it.
  BitBuffer long_reader(too_long.data(), static_cast<uint32_t>(too_long.size()));
  EXPECT_FALSE(long_reader.ReadExponentialGolomb(&value));
  ExpectOffset(&long_reader, 0, 0);

  // All zeros to the end.
  const uint8_t zeros[3] = {0, 0, 0};
  BitBuffer zero_reader(zeros, 3);
  EXPECT_FALSE(zero_reader.ReadExponentialGolomb(&value));
  ExpectOffset(&zero_reader, 0, 0);
}

TEST(BitBufferTest, ReadsBitFieldsMostSignificantFirst) {
  const uint8_t bytes[] = {0x9B, 0x3C, 0x5A, 0xF0, 0x0F, 0x81};
  BitBuffer reader(bytes, sizeof bytes);
  EXPECT_EQ(48u, reader.RemainingBitCount());
  uint32_t bits = 0;
  ASSERT_TRUE(reader.PeekBits(&bits, 3));
  EXPECT_EQ(0x4u, bits);
  ASSERT_TRUE(reader.ReadBits(&bits, 3));
  EXPECT_EQ(0x4u, bits);
  ASSERT_TRUE(reader.ReadBits(&bits, 7));  // 11011 00
  EXPECT_EQ(0x6Cu, bits);
  uint8_t u8 = 0;
  ASSERT_TRUE(reader.ReadUInt8(&u8));  // 111100 01
  EXPECT_EQ(0xF1u, u8);
  // Skips eight bits without aligning to a byte: position 18 becomes 26, which is byte 3, bit 2.
  ASSERT_TRUE(reader.ConsumeBytes(1));
  ExpectOffset(&reader, 3, 2);
  uint16_t u16 = 0;
  ASSERT_TRUE(reader.ReadUInt16(&u16));  // 110000 00001111 10
  EXPECT_EQ(0xC03Eu, u16);
  EXPECT_EQ(6u, reader.RemainingBitCount());

  // Only 6 bits are left, so each of these requests is too large or has no output, and the
  // position must stay at byte 5, bit 2 for the final 6-bit read.
  EXPECT_FALSE(reader.PeekBits(&bits, 7));
  EXPECT_FALSE(reader.PeekBits(nullptr, 1));
  EXPECT_FALSE(reader.ConsumeBits(7));
  EXPECT_FALSE(reader.ConsumeBytes(1));
  uint32_t u32 = 0;
  EXPECT_FALSE(reader.ReadUInt32(&u32));
  ExpectOffset(&reader, 5, 2);
  ASSERT_TRUE(reader.ReadBits(&bits, 6));
  EXPECT_EQ(0x01u, bits);

  const uint8_t wide[] = {0xDE, 0xAD, 0xBE, 0xEF, 0x80};
  BitBuffer wide_reader(wide, sizeof wide);
  // The buffer holds 40 bits, so 33 is refused because it exceeds the 32-bit output.
  EXPECT_FALSE(wide_reader.PeekBits(&bits, 33));
  ASSERT_TRUE(wide_reader.ConsumeBits(1));
  // Starting at bit 1, a 32-bit read touches five bytes. The result is 0xDEADBEEF shifted left by
  // one, with the top bit of 0x80 entering at the bottom.
  ASSERT_TRUE(wide_reader.ReadBits(&bits, 32));
  EXPECT_EQ(0xBD5B7DDFu, bits);
  ASSERT_TRUE(wide_reader.Seek(0, 0));
  ASSERT_TRUE(wide_reader.ReadUInt32(&u32));
  EXPECT_EQ(0xDEADBEEFu, u32);
}

TEST(BitBufferTest, SeekLimits) {
  const uint8_t bytes[] = {0x12, 0x34};
  BitBuffer reader(bytes, 2);
  ASSERT_TRUE(reader.Seek(1, 3));
  ExpectOffset(&reader, 1, 3);
  EXPECT_EQ(5u, reader.RemainingBitCount());
  // The position just past the last byte is valid and means nothing is left; any bit beyond it is
  // not.
  EXPECT_TRUE(reader.Seek(2, 0));
  EXPECT_EQ(0u, reader.RemainingBitCount());
  // Moves to a position inside the data first, so the final check can tell that the three refused
  // seeks changed nothing.
  ASSERT_TRUE(reader.Seek(1, 3));
  EXPECT_FALSE(reader.Seek(2, 1));
  EXPECT_FALSE(reader.Seek(0, 8));
  EXPECT_FALSE(reader.Seek(3, 0));
  ExpectOffset(&reader, 1, 3);
}

TEST(BitBufferTest, GetCurrentOffsetRefusesNull) {
  const uint8_t byte = 0;
  BitBuffer reader(&byte, 1);
  BufferLogCapture log;
  uint32_t offset = 7;
  reader.GetCurrentOffset(&offset, nullptr);
  EXPECT_EQ(7u, offset);
  EXPECT_TRUE(log.Has("invalid input", LS_ERROR));
}

TEST(BitBufferTest, WritesKeepTheSurroundingBits) {
  uint8_t byte = 0xFF;
  BitBufferWriter writer(&byte, 1);
  ASSERT_TRUE(writer.Seek(0, 2));
  ASSERT_TRUE(writer.WriteBits(0x5, 3));  // 11 101 111
  EXPECT_EQ(0xEF, byte);
  ExpectOffset(&writer, 0, 5);
  // Three bits are left, so a 4-bit write must be refused whole, without writing the part that
  // fits.
  EXPECT_FALSE(writer.WriteBits(0, 4));
  EXPECT_EQ(0xEF, byte);
  ExpectOffset(&writer, 0, 5);

  // 64 bits from bit 3 span nine bytes; the bits around them stay.
  std::vector<uint8_t> bytes(10, 0xFF);
  // The 0xFF fill makes a wrongly cleared neighbour visible. The write covers bits 3 to 66,
  // leaving 80 - 67 = 13.
  BitBufferWriter wide(bytes.data(), 10);
  ASSERT_TRUE(wide.ConsumeBits(3));
  ASSERT_TRUE(wide.WriteBits(0x0123456789ABCDEFull, 64));
  const std::string expected_bits =
      "111" + BinaryDigits(0x0123456789ABCDEFull, 64) + std::string(13, '1');
  EXPECT_EQ(BitsToBytes(expected_bits), bytes);
  EXPECT_EQ(13u, wide.RemainingBitCount());

  // Only the low bits of the value are written.
  std::vector<uint8_t> pair(2, 0x00);
  BitBufferWriter masked(pair.data(), 2);
  // From bit 7 the four bits are split over two bytes, one in the first and three in the second.
  ASSERT_TRUE(masked.ConsumeBits(7));
  ASSERT_TRUE(masked.WriteBits(0xFFFFFFFFFFFFFFF2ull, 4));  // 0010
  EXPECT_EQ(BitsToBytes("0000000" "0010" "00000"), pair);

  std::vector<uint8_t> words(7, 0);
  BitBufferWriter integers(words.data(), 7);
  ASSERT_TRUE(integers.WriteUInt8(0xA1));
  ASSERT_TRUE(integers.WriteUInt16(0xB2C3));
  ASSERT_TRUE(integers.WriteUInt32(0xD4E5F607));
  EXPECT_EQ(std::vector<uint8_t>({0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07}), words);
  EXPECT_FALSE(integers.WriteUInt8(0));
}

TEST(BitBufferTest, WriteBitsRefusesBadCounts) {
  // The patterned fill would reveal any change, and the 128 free bits rule out lack of room as the
  // reason for refusal.
  std::vector<uint8_t> bytes(16, 0x55);
  BitBufferWriter writer(bytes.data(), 16);
  BufferLogCapture log;
  EXPECT_FALSE(writer.WriteBits(1, 0));
  EXPECT_FALSE(writer.WriteBits(1, 65));
  EXPECT_EQ(128u, writer.RemainingBitCount());
  EXPECT_EQ(std::vector<uint8_t>(16, 0x55), bytes);
}

TEST(BitBufferTest, BitHelpers) {
  EXPECT_EQ(0x05, LowestBits(0xF5, 4));
  EXPECT_EQ(0x00, LowestBits(0xF5, 0));
  EXPECT_EQ(0xF5, LowestBits(0xF5, 8));
  EXPECT_EQ(0x0F, HighestBits(0xF5, 4));
  EXPECT_EQ(0x03, HighestBits(0xC0, 2));
  EXPECT_EQ(0x00, HighestBits(0xF5, 0));
  EXPECT_EQ(0xF5, HighestBits(0xF5, 8));
  EXPECT_EQ(0xAB, HighestByte(0xAB00000000000001ull));
  EXPECT_EQ(0x00, HighestByte(0x00FFFFFFFFFFFFFFull));

  // WritePartialByte takes the top count bits of source and puts them into target, offset bits
  // from its top. For 0xC0, count 2, offset 3, the bits 11 land as 000 11 000, which is 0x18.
  struct Partial {
    uint8_t source;
    uint32_t count;
    uint8_t target;
    uint32_t offset;
    uint8_t expected;
  };
  const Partial partials[] = {
      {0xA0, 3, 0xFF, 2, 0xEF},  // 101 into 11xxx111
      {0xFF, 8, 0x00, 0, 0xFF},
      {0x00, 8, 0xFF, 0, 0x00},
      {0x80, 1, 0x00, 7, 0x01},
      {0x00, 1, 0xFF, 7, 0xFE},
      {0xC0, 2, 0x00, 3, 0x18},
      // Bits below the ones asked for do not leak into the target.
      {0xBF, 1, 0x00, 0, 0x80},
  };
  for (const Partial& p : partials) {
    EXPECT_EQ(p.expected, WritePartialByte(p.source, p.count, p.target, p.offset))
        << int(p.source) << " " << p.count << " " << int(p.target) << " " << p.offset;
  }

  // CountBits gives the number of digits needed to write the value, not the number of set bits:
  // 256 needs 9, and 0 needs none.
  const struct {
    uint64_t value;
    uint32_t bits;
  } counts[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {255, 8}, {256, 9},
                {0xFFFFFFFFull, 32}, {1ull << 32, 33}, {1ull << 63, 64},
                {~0ull, 64}};
  for (const auto& c : counts) EXPECT_EQ(c.bits, CountBits(c.value)) << c.value;
}

TEST(BitBufferTest, BitHelpersLogBadArguments) {
  BufferLogCapture log;
  EXPECT_EQ(0xF5, LowestBits(0xF5, 9));
  EXPECT_TRUE(log.Has("bit_count = 9 is not valid", LS_ERROR));
  // Clears the earlier lines so that the next check can match only the call just before it.
  log.Reset();
  EXPECT_EQ(0xF5, HighestBits(0xF5, 40));
  EXPECT_TRUE(log.Has("bit_count = 40 is not valid", LS_ERROR));

  log.Reset();
  // With an offset outside the byte, the target comes back unchanged.
  EXPECT_EQ(0x3C, WritePartialByte(0xFF, 2, 0x3C, 8));
  EXPECT_TRUE(log.Has("target_bit_offset = 8 is not valid", LS_ERROR));
  log.Reset();
  EXPECT_EQ(0xFF, WritePartialByte(0xFF, 9, 0x00, 0));
  EXPECT_TRUE(log.Has("source_bit_count = 9 is not valid", LS_ERROR));
  log.Reset();
  // Only two bits fit from offset 6. They are still written, turning 0x30 into 0x33, although the
  // mismatch is logged.
  EXPECT_EQ(0x33, WritePartialByte(0xFF, 4, 0x30, 6));
  EXPECT_TRUE(log.Has("target_bit_offset = 6 & source_bit_count = 4 are not valid",
                      LS_ERROR));
}

}  // namespace
}  // namespace vx_utility
