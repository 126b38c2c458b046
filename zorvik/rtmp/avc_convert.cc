#include "zorvik/rtmp/avc_convert.h"

#include <algorithm>

namespace zorvik {
namespace {

// Calls unit(begin, length, type) for every non-empty NAL unit, start
// codes and trailing zero bytes left out.
template <typename Unit>
void ForEachNalUnit(const uint8_t* src, uint32_t size, Unit unit) {
  uint32_t start = 0;
  bool have = false;
  auto finish = [&](uint32_t end) {
    if (!have) return;
    while (end > start && src[end - 1] == 0) --end;
    if (end > start) unit(src + start, end - start, src[start] & 0x1F);
  };
  uint32_t i = 0;
  while (size >= 4 && i <= size - 4) {
    if (src[i] == 0 && src[i + 1] == 0 && src[i + 2] == 1) {
      finish(i);
      start = i + 3;
      have = true;
      i += 3;
    } else {
      ++i;
    }
  }
  finish(size);
}

}  // namespace

bool IsIDR(const uint8_t* frame, uint32_t size) {
  if (!frame || size < 4) return false;
  for (uint32_t i = 0; i + 4 <= size; ++i) {
    if (frame[i] != 0 || frame[i + 1] != 0 || frame[i + 2] != 1) continue;
    const uint8_t type = frame[i + 3] & 0x1F;
    if (type == 1) return false;
    if (type == 5) return true;
    i += 2;
  }
  return false;
}

uint32_t AvcConvertedSize(const uint8_t* src, uint32_t size) {
  if (!src || size <= 4) return 0;
  uint64_t total = 0;
  ForEachNalUnit(src, size, [&](const uint8_t*, uint32_t length, uint8_t) { total += 4 + length; });
  return static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX));
}

void ConvertFrameH264toAVC1(const uint8_t* src, uint32_t size, uint8_t* dst, uint32_t* dstSize,
                            bool* key, uint32_t* spsOffset, uint32_t* spsLength,
                            uint32_t* ppsOffset, uint32_t* ppsLength) {
  if (!src || !dst || !dstSize) return;
  *dstSize = 0;
  if (size <= 4) return;
  uint32_t at = 0;
  ForEachNalUnit(src, size, [&](const uint8_t* unit, uint32_t length, uint8_t type) {
    if (type == 1 && key) *key = false;
    if (type == 5 && key) *key = true;
    if (type == 7) {
      if (spsOffset) *spsOffset = at;
      if (spsLength) *spsLength = length + 4;
    }
    if (type == 8) {
      if (ppsOffset) *ppsOffset = at;
      if (ppsLength) *ppsLength = length + 4;
    }
    dst[at] = static_cast<uint8_t>(length >> 24);
    dst[at + 1] = static_cast<uint8_t>(length >> 16);
    dst[at + 2] = static_cast<uint8_t>(length >> 8);
    dst[at + 3] = static_cast<uint8_t>(length);
    std::copy(unit, unit + length, dst + at + 4);
    at += 4 + length;
  });
  *dstSize = at;
}

uint32_t AdtsHeaderSize(const uint8_t* frame, uint32_t size) {
  if (!frame || size < 2 || frame[0] != 0xFF || frame[1] < 0xF0) return 0;
  // Protection-absent bit clear: a 16-bit CRC follows the fixed header.
  return (frame[1] & 1) ? 7 : 9;
}

uint16_t AudioSpecificConfigFromAdts(const uint8_t* adts, uint32_t fallbackChannels) {
  const uint32_t frequencyIndex = (adts[2] >> 2) & 0x0F;
  uint32_t channels = ((adts[2] & 1) << 2) | (adts[3] >> 6);
  if (channels == 0) channels = std::min<uint32_t>(fallbackChannels, 7);
  return static_cast<uint16_t>((2u << 11) | (frequencyIndex << 7) | (channels << 3));
}

uint8_t AudioTagFlags(uint32_t sampleRate, uint32_t channels) {
  uint8_t flags = 0xA2;
  if (sampleRate > 22000)
    flags = 0xAE;
  else if (sampleRate > 11000)
    flags = 0xAA;
  else if (sampleRate > 5500)
    flags = 0xA6;
  if (channels >= 2) flags |= 1;
  return flags;
}

}  // namespace zorvik
