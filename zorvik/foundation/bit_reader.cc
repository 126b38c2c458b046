#include "zorvik/foundation/bit_reader.h"

#include <cstring>
#include <new>

namespace zorvik {

namespace {
constexpr int kSmallUnit = 4096;
constexpr uint32_t kMaxPadding = 4096;
constexpr unsigned kMaxLeadingZeros = 31;
}  // namespace

CBitReader::CBitReader(unsigned char* buffer) : m_pData(buffer) {}

CBitReader::CBitReader(unsigned char* buffer, unsigned length) : m_pData(buffer), m_uLimit(length) {
  // A known length of 0 still means "nothing to read".
  if (length == 0) m_pData = nullptr;
}

CBitReader::~CBitReader() { delete[] m_pCopy; }

int CBitReader::RemovePreventionCode(int n) {
  if (m_pCopy) return 0;
  if (n < 0) n = 0;
  if (m_uLimit && static_cast<uint32_t>(n) > m_uLimit) n = static_cast<int>(m_uLimit);
  if (!m_pData) n = 0;
  const size_t block = n < kSmallUnit ? 2 * static_cast<size_t>(n) + 10 : static_cast<size_t>(n) + 10;
  m_pCopy = new (std::nothrow) unsigned char[block];
  if (!m_pCopy) return 0;
  const unsigned char* in = m_pData;
  const size_t end = static_cast<size_t>(n);
  size_t i = 0;
  uint32_t count = 0;
  // Input bytes at or past n are never read.
  while (i < end) {
    if (i + 2 < end && in[i] == 0 && in[i + 1] == 0 && in[i + 2] == 1) break;
    if (i + 2 < end && in[i] == 0 && in[i + 1] == 0 && in[i + 2] == 3) {
      m_pCopy[count++] = 0;
      m_pCopy[count++] = 0;
      i += 3;
      continue;
    }
    m_pCopy[count++] = in[i++];
  }
  const size_t padding = block - count < kMaxPadding ? block - count : kMaxPadding;
  memset(m_pCopy + count, 0xFF, padding);
  m_uCopyLen = count;
  m_pData = m_pCopy;
  m_uLimit = static_cast<uint32_t>(count + padding);
  return static_cast<int>(count);
}

unsigned CBitReader::Bit(uint32_t position) const {
  const uint32_t byte = position / 8;
  // Past the end reads as the padding would: 1 bits.
  if (!m_pData || (m_uLimit && byte >= m_uLimit)) return 1;
  return (m_pData[byte] >> (7 - position % 8)) & 1;
}

unsigned CBitReader::u_1() { return Bit(m_uBitPos++); }

unsigned CBitReader::Look(unsigned n) {
  if (n > 32) n = 32;
  uint32_t value = 0;
  for (unsigned i = 0; i < n; ++i) value = (value << 1) | Bit(m_uBitPos + i);
  return value;
}

unsigned CBitReader::u_n(unsigned n) {
  unsigned value = Look(n);
  m_uBitPos += n > 32 ? 32 : n;
  return value;
}

void CBitReader::skip(unsigned n) { m_uBitPos += n; }

unsigned CBitReader::ue_v() {
  unsigned zeros = 0;
  while (u_1() == 0) {
    if (++zeros > kMaxLeadingZeros) return kBadExpGolomb;
  }
  if (zeros == 0) return 0;
  return ((1u << zeros) - 1) + u_n(zeros);
}

int CBitReader::se_v() {
  const unsigned k = ue_v();
  if (k == kBadExpGolomb) return 0;
  const int64_t half = (static_cast<int64_t>(k) + 1) / 2;
  return static_cast<int>((k & 1) ? half : -static_cast<int64_t>(k / 2));
}

bool CBitReader::IsNextStartCode() {
  const uint32_t byte = m_uBitPos / 8;
  if (!m_pData || (m_uLimit && byte + 3 > m_uLimit)) return false;
  return m_pData[byte] == 0 && m_pData[byte + 1] == 0 && m_pData[byte + 2] == 1;
}

int GetVLCSymbol(const unsigned char* buffer, int bitOffset, int* info, int byteCount) {
  if (!buffer || bitOffset < 0 || !info) return -1;
  auto bit = [&](int64_t position, bool* ok) -> int {
    const int64_t byte = position / 8;
    if (byteCount >= 0 && byte >= byteCount) {
      *ok = false;
      return 0;
    }
    return (buffer[byte] >> (7 - position % 8)) & 1;
  };
  bool ok = true;
  int64_t position = bitOffset;
  int zeros = 0;
  while (bit(position++, &ok) == 0) {
    if (!ok || ++zeros > static_cast<int>(kMaxLeadingZeros)) return -1;
  }
  if (!ok) return -1;
  int bits = 0;
  for (int i = 0; i < zeros; ++i) {
    bits = (bits << 1) | bit(position++, &ok);
    if (!ok) return -1;
  }
  *info = bits;
  return 2 * zeros + 1;
}

void linfo_ue(int length, int info, int* value) {
  if (!value) return;
  int half = length / 2;
  if (half < 0) half = 0;
  if (half > 31) half = 31;
  *value = static_cast<int>((1u << half) + static_cast<unsigned>(info) - 1u);
}

}  // namespace zorvik
