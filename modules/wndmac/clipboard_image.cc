#include "modules/wndmac/clipboard_image.h"

#include <limits>

std::vector<uint8_t> CopyClipboardPixels(const uint8_t* src, size_t size, int width, int height,
                                         size_t stride, size_t pixel_bytes) {
  if (width <= 0 || height <= 0) return {};
  const size_t w = static_cast<size_t>(width);
  const size_t h = static_cast<size_t>(height);
  const size_t limit = std::numeric_limits<int>::max();
  if (w > limit / 4 || h > limit / (w * 4)) return {};
  std::vector<uint8_t> out(w * 4 * h, 0);
  for (size_t i = 0; i < h; ++i) {
    for (size_t j = 0; j < w; ++j) {
      uint8_t* dst = &out[i * w * 4 + j * 4];
      dst[3] = 255;
      if (!src || pixel_bytes < 3) continue;
      // Offsets computed without overflow: skip what lies outside.
      if (stride && i > (std::numeric_limits<size_t>::max() - 3) / stride) continue;
      if (j > (std::numeric_limits<size_t>::max() - 3) / pixel_bytes) continue;
      size_t row = i * stride;
      size_t col = j * pixel_bytes;
      if (row > size || col > size - row || size - row - col < 3) continue;
      const uint8_t* s = src + row + col;
      dst[0] = s[0];
      dst[1] = s[1];
      dst[2] = s[2];
    }
  }
  return out;
}
