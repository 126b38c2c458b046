#include "zorvik/playback/annexb_scan.h"

#include <cstring>

namespace zorvik {

namespace {
constexpr uint32_t kStartCodeBytes = 3;
constexpr uint32_t kLengthPrefixBytes = 4;
// Positions behind the last one that may start a code.
constexpr uint32_t kScanTail = 5;
}  // namespace

AnnexBScanner::AnnexBScanner(const uint8_t* data, uint32_t length)
    : m_pData(data), m_uLength(data ? length : 0), m_llNext(Find(0)) {}

int64_t AnnexBScanner::Find(uint32_t from) const {
  if (m_uLength < kScanTail) return -1;
  const uint32_t last = m_uLength - kScanTail;
  // The 01 of a code is rare in slice data: memchr finds the candidates far
  // faster than a byte loop over every picture.
  for (uint64_t at = static_cast<uint64_t>(from) + 2; at <= static_cast<uint64_t>(last) + 2;) {
    const void* one = memchr(m_pData + at, 1, last + 3 - at);
    if (!one) return -1;
    const uint64_t i = static_cast<const uint8_t*>(one) - m_pData;
    if (m_pData[i - 1] == 0 && m_pData[i - 2] == 0) return static_cast<int64_t>(i - 2);
    at = i + 1;
  }
  return -1;
}

bool AnnexBScanner::Next(const uint8_t** unit, uint32_t* length) {
  if (m_llNext < 0) return false;
  const uint32_t begin = static_cast<uint32_t>(m_llNext) + kStartCodeBytes;
  m_llNext = Find(begin);
  uint32_t end = m_llNext < 0 ? m_uLength : static_cast<uint32_t>(m_llNext);
  while (end > begin + 1 && m_pData[end - 1] == 0) --end;
  *unit = m_pData + begin;
  *length = end - begin;
  return true;
}

uint32_t LengthPrefixedBound(uint32_t length) {
  // Every unit replaces a three-byte code by a four-byte prefix, and codes
  // are at least three bytes apart.
  return length + length / kStartCodeBytes + 16;
}

void NALUStartCode2Len(const uint8_t* source, uint32_t length, uint8_t* destination, uint32_t capacity,
                       uint32_t* outLength) {
  if (!outLength) return;
  *outLength = 0;
  if (!source || !destination || length <= 4) return;
  AnnexBScanner scanner(source, length);
  const uint8_t* unit;
  uint32_t unitLength;
  uint64_t written = 0;
  while (scanner.Next(&unit, &unitLength)) {
    if (unitLength == 0) continue;
    if (written + kLengthPrefixBytes + unitLength > capacity) return;
    uint8_t* out = destination + written;
    out[0] = static_cast<uint8_t>(unitLength >> 24);
    out[1] = static_cast<uint8_t>(unitLength >> 16);
    out[2] = static_cast<uint8_t>(unitLength >> 8);
    out[3] = static_cast<uint8_t>(unitLength);
    memcpy(out + kLengthPrefixBytes, unit, unitLength);
    written += kLengthPrefixBytes + unitLength;
  }
  *outLength = static_cast<uint32_t>(written);
}

namespace {

// The type of the first unit whose type is in the mask (bit n for type n),
// or -1.
int FirstUnitOf(const uint8_t* data, uint32_t length, uint32_t mask) {
  AnnexBScanner scanner(data, length);
  const uint8_t* unit;
  uint32_t unitLength;
  while (scanner.Next(&unit, &unitLength)) {
    const uint8_t type = NalType(unit);
    if (mask & (1u << type)) return type;
  }
  return -1;
}

}  // namespace

bool IsH264KeyFrame(const uint8_t* data, uint32_t length) {
  return FirstUnitOf(data, length, 1u << kNalSlice | 1u << kNalIdrSlice) == kNalIdrSlice;
}

bool HasSyncUnit(const uint8_t* data, uint32_t length) {
  return FirstUnitOf(data, length, 1u << kNalIdrSlice | 1u << kNalSps) >= 0;
}

}  // namespace zorvik
