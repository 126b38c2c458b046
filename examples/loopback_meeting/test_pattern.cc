/*
 * Paints a numbered test picture and reads the number back from a luma plane. PaintPattern puts
 * the number's low 16 bits and their complement into a band of blocks at the top; ReadFrameNumber
 * averages the inside of each block, rebuilds the 32 bits and accepts them only if the halves
 * agree. Both take the band height from BandHeight, so they must see the same picture proportions.
 */
#include "examples/loopback_meeting/test_pattern.h"

#include <cstddef>

namespace loopback_meeting {

namespace {

constexpr int kCodeBlocks = 32;
constexpr uint8_t kBlack = 16;
constexpr uint8_t kWhite = 235;

int BandHeight(int height) { return height / 16 > 2 ? height / 16 : 2; }

bool CodeBit(uint32_t n, int block) {
  // Block 0 is the highest bit. For n = 1 the word is 0x0001FFFE, so blocks 0 to 14 are black, 15
  // to 30 white and 31 black.
  const uint32_t word = (n & 0xFFFFu) << 16 | (~n & 0xFFFFu);
  return (word >> (kCodeBlocks - 1 - block)) & 1u;
}

}  // namespace

I420Picture PaintPattern(int width, int height, uint32_t n) {
  I420Picture p;
  p.width = width;
  p.height = height;
  const int cw = (width + 1) / 2;
  const int ch = (height + 1) / 2;
  p.y.resize(static_cast<size_t>(width) * height);
  p.u.resize(static_cast<size_t>(cw) * ch);
  p.v.resize(static_cast<size_t>(cw) * ch);
  const int band = BandHeight(height);
  const int box = width / 8;
  // The box moves 4 pixels per frame and wraps before the right edge: at width 640 it is 80 wide,
  // and n = 150 gives 600 % 560 = 40. The fallback of 1 avoids a modulo by zero.
  const int box_x = static_cast<int>((n * 4u) % static_cast<uint32_t>(width - box > 0 ? width - box : 1));
  const int box_y = height / 2;
  for (int r = 0; r < height; ++r) {
    uint8_t* row = &p.y[static_cast<size_t>(r) * width];
    for (int c = 0; c < width; ++c) {
      if (r < band) {
        row[c] = CodeBit(n, c * kCodeBlocks / width) ? kWhite : kBlack;
      } else if (c >= box_x && c < box_x + box && r >= box_y && r < box_y + box) {
        row[c] = 200;
      } else {
        row[c] = static_cast<uint8_t>(32 + (c + r + 2 * static_cast<int>(n % 1024u)) % 160);
      }
    }
  }
  for (int r = 0; r < ch; ++r) {
    for (int c = 0; c < cw; ++c) {
      p.u[static_cast<size_t>(r) * cw + c] = static_cast<uint8_t>(96 + c * 64 / cw);
      p.v[static_cast<size_t>(r) * cw + c] = static_cast<uint8_t>(96 + (r * 64 / ch + n) % 64);
    }
  }
  return p;
}

int ReadFrameNumber(const uint8_t* y, int stride, int width, int height) {
  const int band = BandHeight(height);
  // Below 64 pixels a block would be less than two pixels wide.
  if (width < kCodeBlocks * 2 || y == nullptr) return -1;
  uint32_t word = 0;
  for (int block = 0; block < kCodeBlocks; ++block) {
    // The middle half of the block, away from the edges the coder blurs.
    const int left = block * width / kCodeBlocks;
    const int right = (block + 1) * width / kCodeBlocks;
    const int x0 = left + (right - left) / 4;
    const int x1 = right - (right - left) / 4;
    int sum = 0, count = 0;
    // At 640x360 the band has 22 rows and a block 20 columns, so rows 5 to 16 and columns 5 to 14
    // of the block are averaged.
    for (int r = band / 4; r < band - band / 4; ++r) {
      for (int c = x0; c < x1; ++c, ++count) sum += y[static_cast<size_t>(r) * stride + c];
    }
    if (count == 0) return -1;
    word = word << 1 | (sum / count > (kBlack + kWhite) / 2 ? 1u : 0u);
  }
  const uint32_t number = word >> 16;
  // An all-black band reads as 0 in both halves and is refused, since 0 needs a complement of
  // 0xFFFF.
  if ((~word & 0xFFFFu) != number) return -1;
  return static_cast<int>(number);
}

}  // namespace loopback_meeting
