#include "modules/gfxsupport/platform/pixel_order.h"

namespace MacUtil {
namespace {

constexpr uint32_t kAlphaInfoMask = 0x1F;
constexpr uint32_t kByteOrderMask = 0x7000;
constexpr uint32_t kByteOrderDefault = 0;
constexpr uint32_t kByteOrder32Little = 0x2000;
constexpr uint32_t kByteOrder32Big = 0x4000;

uint8_t Premultiply(uint8_t c, uint8_t a) { return static_cast<uint8_t>((c * a + 127) / 255); }

uint8_t Unpremultiply(uint8_t c, uint8_t a) {
  if (a == 0) return 0;
  unsigned v = (c * 255u + a / 2) / a;
  return static_cast<uint8_t>(v > 255 ? 255 : v);
}

}  // namespace

bool PixelLayoutFromBitmapInfo(uint32_t bitmapInfo, PixelLayout* layout) {
  uint32_t alpha = bitmapInfo & kAlphaInfoMask;
  uint32_t order = bitmapInfo & kByteOrderMask;
  if (bitmapInfo & ~(kAlphaInfoMask | kByteOrderMask)) return false;  // float components
  bool first;
  PixelLayout l{};
  switch (alpha) {
    case 1: first = false; l.premultiplied = true; break;   // premultiplied last
    case 2: first = true; l.premultiplied = true; break;    // premultiplied first
    case 3: first = false; l.premultiplied = false; break;  // straight last
    case 4: first = true; l.premultiplied = false; break;   // straight first
    case 5: first = false; l.skipAlpha = true; break;       // skip last
    case 6: first = true; l.skipAlpha = true; break;        // skip first
    default: return false;
  }
  // In memory order: big (or default) reads the word's components as
  // written, little reverses them.
  int pos[4];  // positions of the components as written: A?RGB or RGBA?
  if (order == kByteOrderDefault || order == kByteOrder32Big) {
    for (int i = 0; i < 4; ++i) pos[i] = i;
  } else if (order == kByteOrder32Little) {
    for (int i = 0; i < 4; ++i) pos[i] = 3 - i;
  } else {
    return false;
  }
  if (first) {
    l.a = pos[0]; l.r = pos[1]; l.g = pos[2]; l.b = pos[3];
  } else {
    l.r = pos[0]; l.g = pos[1]; l.b = pos[2]; l.a = pos[3];
  }
  *layout = l;
  return true;
}

PixelLayout CairoLayout() { return PixelLayout{0, 1, 2, 3, true, false}; }

void ConvertToCairo(const uint8_t* src, int srcStride, const PixelLayout& l, uint8_t* dst, int dstStride, int width,
                    int height) {
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = src + static_cast<long>(y) * srcStride;
    uint8_t* d = dst + static_cast<long>(y) * dstStride;
    for (int x = 0; x < width; ++x, s += 4, d += 4) {
      uint8_t a = l.skipAlpha ? 255 : s[l.a];
      uint8_t b = s[l.b], g = s[l.g], r = s[l.r];
      if (!l.premultiplied && !l.skipAlpha) {
        b = Premultiply(b, a);
        g = Premultiply(g, a);
        r = Premultiply(r, a);
      }
      d[0] = b; d[1] = g; d[2] = r; d[3] = a;
    }
  }
}

void ConvertFromCairo(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, const PixelLayout& l,
                      int width, int height) {
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = src + static_cast<long>(y) * srcStride;
    uint8_t* d = dst + static_cast<long>(y) * dstStride;
    for (int x = 0; x < width; ++x, s += 4, d += 4) {
      uint8_t b = s[0], g = s[1], r = s[2], a = s[3];
      if (!l.premultiplied && !l.skipAlpha) {
        b = Unpremultiply(b, a);
        g = Unpremultiply(g, a);
        r = Unpremultiply(r, a);
      }
      d[l.b] = b; d[l.g] = g; d[l.r] = r;
      d[l.a] = l.skipAlpha ? 255 : a;
    }
  }
}

}  // namespace MacUtil
