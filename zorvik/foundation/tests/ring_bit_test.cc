#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "zorvik/foundation/bit_reader.h"
#include "zorvik/foundation/ring_buf.h"

namespace zorvik {
namespace {

// Puts an empty ring's positions at read, then writes (write - read) bytes.
void Place(CRingBuf& ring, uint32_t read, uint32_t write) {
  ring.Reset();
  ring.UnlockWrite(read);
  ring.UnlockRead(read);
  ring.UnlockWrite((write + ring.GetSize() - read) % ring.GetSize());
}

TEST(RingBufTest, PositionCases) {
  std::vector<unsigned char> record(30);
  for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<unsigned char>(i + 1);
  struct Case {
    const char* name;
    uint32_t read, write;
    enum { kLockWrite, kLockRead, kWriteNoSplit, kReadNoSplit } op;
    unsigned n;
    uint32_t result;          // return value, or 1/0 for bool and pointer results
    int32_t offset;           // where the pointer or record lies, -1 for none
  } cases[] = {
      {"40 stored: 59 fit", 0, 40, Case::kLockWrite, 59, 59, 40},
      {"40 stored: 60 refused", 0, 40, Case::kLockWrite, 60, 0, -1},
      {"read 90 write 20: 10 contiguous", 90, 20, Case::kLockRead, 50, 10, 90},
      {"empty: nothing to read", 30, 30, Case::kLockRead, 5, 0, -1},
      {"record at 85 wraps to 0", 30, 85, Case::kWriteNoSplit, 20, 1, 0},
      {"record at 85 with read 15 refused", 15, 85, Case::kWriteNoSplit, 20, 0, -1},
      {"empty ring at 70 writes at 0", 70, 70, Case::kWriteNoSplit, 20, 1, 0},
      {"record fits before the end", 10, 50, Case::kWriteNoSplit, 20, 1, 50},
      {"read 85 finds the record at 0", 85, 20, Case::kReadNoSplit, 20, 1, 0},
      {"too little stored", 10, 20, Case::kReadNoSplit, 20, 0, -1},
      {"empty ring never yields a record", 95, 95, Case::kReadNoSplit, 10, 0, -1},
  };
  for (const Case& c : cases) {
    CRingBuf ring(100);
    Place(ring, c.read, c.write);
    unsigned char* base = nullptr;
    ring.LockWrite(0, &base);
    base -= ring.GetWritePos();
    unsigned char* p = nullptr;
    uint32_t result = 0;
    switch (c.op) {
      case Case::kLockWrite: result = ring.LockWrite(c.n, &p); break;
      case Case::kLockRead: result = ring.LockRead(c.n, &p); break;
      case Case::kWriteNoSplit:
        result = ring.WriteNoSplit(record.data(), c.n);
        if (result) {
          p = base + ring.GetWritePos() - c.n;
          EXPECT_EQ(0, memcmp(p, record.data(), c.n)) << c.name;
        }
        break;
      case Case::kReadNoSplit:
        p = ring.ReadNoSplit(c.n);
        result = p != nullptr;
        break;
    }
    EXPECT_EQ(c.result, result) << c.name;
    EXPECT_EQ(c.offset, p ? static_cast<int32_t>(p - base) : -1) << c.name;
  }
}

TEST(RingBufTest, StreamWrapsAndExtendKeepsOrder) {
  CRingBuf ring(100);
  Place(ring, 90, 90);
  std::vector<unsigned char> bytes(30);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(200 + i);
  unsigned char* p = nullptr;
  ASSERT_EQ(30u, ring.LockWrite(30, &p));
  ring.StoreData(bytes.data(), 30);
  ring.UnlockWrite(30);
  EXPECT_EQ(20u, ring.GetWritePos());
  EXPECT_EQ(30u, ring.GetBufferFullness());
  unsigned char out[30];
  ring.ReadOut(out, 30);
  EXPECT_EQ(0, memcmp(out, bytes.data(), 30));

  EXPECT_FALSE(ring.ExtendBufferSize(0));
  ASSERT_TRUE(ring.ExtendBufferSize(50));
  EXPECT_EQ(150u, ring.GetSize());
  EXPECT_EQ(30u, ring.GetBufferFullness());
  memset(out, 0, sizeof(out));
  ring.ReadOut(out, 30);
  EXPECT_EQ(0, memcmp(out, bytes.data(), 30));
  ring.UnlockRead(30);
  EXPECT_EQ(0u, ring.GetBufferFullness());
}

std::vector<unsigned char> Bits(const std::string& bits) {
  std::vector<unsigned char> bytes((bits.size() + 7) / 8 + 8, 0);
  for (size_t i = 0; i < bits.size(); ++i) {
    if (bits[i] == '1') bytes[i / 8] |= static_cast<unsigned char>(0x80 >> (i % 8));
  }
  return bytes;
}

TEST(BitReaderTest, ExpGolombVectors) {
  auto bytes = Bits("1" "010" "011" "00100" "00101" "0001000");
  CBitReader ue(bytes.data());
  for (unsigned expected : {0u, 1u, 2u, 3u, 4u, 7u}) EXPECT_EQ(expected, ue.ue_v());
  CBitReader se(bytes.data());
  for (int expected : {0, 1, -1, 2, -2, 4}) EXPECT_EQ(expected, se.se_v());

  int info = -1;
  int value = -1;
  EXPECT_EQ(5, GetVLCSymbol(bytes.data(), 7, &info, static_cast<int>(bytes.size())));
  linfo_ue(5, info, &value);
  EXPECT_EQ(3, value);

  auto zeros = Bits(std::string(32, '0') + "1");
  CBitReader tooLong(zeros.data());
  EXPECT_EQ(kBadExpGolomb, tooLong.ue_v());
  EXPECT_EQ(-1, GetVLCSymbol(zeros.data(), 0, &info, static_cast<int>(zeros.size())));
  auto longest = Bits(std::string(31, '0') + "1" + std::string(31, '1'));
  CBitReader edge(longest.data());
  EXPECT_EQ(0xFFFFFFFEu, edge.ue_v());
}

TEST(BitReaderTest, FixedFieldsAndLook) {
  unsigned char bytes[] = {0xA5, 0x0F, 0x00, 0x00, 0x01};
  CBitReader r(bytes, sizeof(bytes));
  EXPECT_EQ(0xAu, r.Look(4));
  EXPECT_EQ(0xAu, r.u_n(4));
  EXPECT_EQ(0u, r.u_n(0));
  EXPECT_EQ(0x50Fu, r.u_n(12));
  EXPECT_TRUE(r.IsNextStartCode());
  r.skip(24);
  // Past the known end every bit reads as 1.
  EXPECT_EQ(0xFFFFFFFFu, r.u_n(32));
}

TEST(BitReaderTest, RemovesPreventionBytesUpToStartCode) {
  unsigned char bytes[] = {0x67, 0x42, 0x00, 0x00, 0x03, 0x01, 0x00, 0x00, 0x01, 0x68};
  CBitReader r(bytes);
  EXPECT_EQ(5, r.RemovePreventionCode(sizeof(bytes)));
  EXPECT_EQ(0, r.RemovePreventionCode(sizeof(bytes)));
  EXPECT_EQ(0x67420000u, r.u_n(32));
  EXPECT_EQ(0x01u, r.u_n(8));
  EXPECT_EQ(0xFFu, r.u_n(8));

  // The bound is honoured: bytes at or past n are never read.
  unsigned char cut[] = {0x11, 0x22, 0x33, 0x44};
  CBitReader bounded(cut);
  EXPECT_EQ(2, bounded.RemovePreventionCode(2));
  EXPECT_EQ(0x1122FFFFu, bounded.u_n(32));
}

TEST(BitReaderTest, Vc1BitplaneModes) {
  unsigned char plane[6];
  VC1Bitplane bp = {plane, sizeof(plane), false};
  struct Case {
    const char* name;
    std::string bits;
    int width, height;
    bool raw;
    std::vector<unsigned char> expected;
  } cases[] = {
      {"raw", "0" "0000", 3, 2, true, {}},
      {"rowskip", "0" "010" "0" "1" "101", 3, 2, false, {0, 0, 0, 1, 0, 1}},
      {"colskip inverted", "1" "011" "1" "10" "0" "0", 3, 2, false, {0, 1, 1, 1, 1, 1}},
      {"norm2 odd count", "0" "10" "1" "11" "100", 5, 1, false, {1, 1, 1, 1, 0}},
      {"diff2", "0" "001" "11" "100", 2, 2, false, {1, 0, 0, 0}},
      {"plane too small", "0" "010", 4, 2, true, {}},
  };
  for (const Case& c : cases) {
    auto bytes = Bits(c.bits);
    CBitReader r(bytes.data(), static_cast<unsigned>(bytes.size()));
    memset(plane, 0xEE, sizeof(plane));
    r.bitplane(&bp, c.width, c.height);
    EXPECT_EQ(c.raw, bp.m_bRawMode) << c.name;
    if (!c.raw) {
      EXPECT_EQ(c.expected, std::vector<unsigned char>(plane, plane + c.expected.size())) << c.name;
      EXPECT_EQ(c.bits.size(), r.GetBitPosition()) << c.name;
    }
  }
}

// Norm-6 and Diff-6 need the tile code table, which is not carried: each
// tile shape (2x3, 3x2), odd sizes with residual rows and columns, and the
// INVERT bit is refused, never taken for raw mode.
TEST(BitReaderTest, Vc1Norm6AndDiff6AreRefused) {
  unsigned char plane[64];
  VC1Bitplane bp = {plane, sizeof(plane), true};
  struct Case {
    const char* name;
    std::string bits;
    int width, height;
  } cases[] = {
      {"norm6 3x2 tiles", "0" "11" "1", 2, 3},      {"norm6 2x3 tiles", "0" "11" "1", 3, 2},
      {"norm6 odd residuals", "0" "11" "1", 5, 7},  {"norm6 inverted", "1" "11" "1", 6, 4},
      {"diff6 3x2 tiles", "0" "0001" "1", 4, 3},     {"diff6 inverted odd", "1" "0001" "1", 7, 5},
  };
  for (const Case& c : cases) {
    auto bytes = Bits(c.bits);
    CBitReader r(bytes.data(), static_cast<unsigned>(bytes.size()));
    memset(plane, 0xEE, sizeof(plane));
    bp.m_bRawMode = true;
    EXPECT_FALSE(r.bitplane(&bp, c.width, c.height)) << c.name;
    EXPECT_FALSE(bp.m_bRawMode) << c.name;
    const int n = c.width * c.height;
    EXPECT_EQ(std::vector<unsigned char>(n, 0), std::vector<unsigned char>(plane, plane + n)) << c.name;
    EXPECT_EQ(0xEE, plane[n]) << c.name;
  }
  // The other modes still decode.
  auto bytes = Bits("0" "010" "0" "1" "101");
  CBitReader r(bytes.data(), static_cast<unsigned>(bytes.size()));
  EXPECT_TRUE(r.bitplane(&bp, 3, 2));
}

}  // namespace
}  // namespace zorvik
