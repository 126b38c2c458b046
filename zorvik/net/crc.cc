#include "zorvik/net/crc.h"

#include <endian.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>

namespace ZORVIK_NET_NAMESPACE {
namespace {

constexpr uint32_t kCastagnoli = 0x82F63B78;

// Slicing-by-8: table[k][b] is the CRC of byte b followed by k zero bytes.
struct Crc32cTables {
  Crc32cTables() {
    for (uint32_t b = 0; b < 256; ++b) {
      uint32_t crc = b;
      for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (crc & 1 ? kCastagnoli : 0);
      table[0][b] = crc;
    }
    for (int k = 1; k < 8; ++k) {
      for (int b = 0; b < 256; ++b) table[k][b] = (table[k - 1][b] >> 8) ^ table[0][table[k - 1][b] & 0xFF];
    }
  }
  uint32_t table[8][256];
};

// Built at the first call; a function-local static is safe to reach from
// several threads at once.
const Crc32cTables& Tables() {
  static const Crc32cTables tables;
  return tables;
}

}  // namespace

unsigned GenCRC32(const unsigned char* data, unsigned length) {
  if (!data || length == 0) return 0;
  return static_cast<unsigned>(crc32(0, data, length));
}

unsigned GenCRC32C(const unsigned char* data, unsigned length) {
  if (!data) return 0;
  const auto& t = Tables().table;
  uint32_t crc = 0xFFFFFFFF;
  const unsigned char* p = data;
  const unsigned char* end = data + length;
  while (p < end && reinterpret_cast<uintptr_t>(p) % 8 != 0) crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF];
  for (; end - p >= 8; p += 8) {
    uint64_t word;
    memcpy(&word, p, sizeof(word));
    word = le64toh(word) ^ crc;
    crc = t[7][word & 0xFF] ^ t[6][(word >> 8) & 0xFF] ^ t[5][(word >> 16) & 0xFF] ^
          t[4][(word >> 24) & 0xFF] ^ t[3][(word >> 32) & 0xFF] ^ t[2][(word >> 40) & 0xFF] ^
          t[1][(word >> 48) & 0xFF] ^ t[0][word >> 56];
  }
  while (p < end) crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF];
  return crc ^ 0xFFFFFFFF;
}

}  // namespace ZORVIK_NET_NAMESPACE
