// The one converter between raw 32-bit pixels in the platform's bitmap
// orders and cairo's image layout (premultiplied, bytes B, G, R, A on this
// little-endian machine, bitmap info 0x2002).
#ifndef MODULES_GFXSUPPORT_PLATFORM_PIXEL_ORDER_H_
#define MODULES_GFXSUPPORT_PLATFORM_PIXEL_ORDER_H_

#include <cstdint>

namespace MacUtil {

// Bitmap info values: alpha info in the low five bits, byte order above.
constexpr uint32_t kBitmapPremultipliedLast = 1;         // bytes R, G, B, A
constexpr uint32_t kBitmapPremultipliedFirst = 2;        // bytes A, R, G, B
constexpr uint32_t kBitmapLittlePremultipliedFirst = 0x2002;  // bytes B, G, R, A (cairo)
constexpr uint32_t kBitmapBigPremultipliedFirst = 0x4002;     // bytes A, R, G, B

// Where each of B, G, R, A sits in a 4-byte pixel, and how alpha is held.
struct PixelLayout {
  int b, g, r, a;
  bool premultiplied;
  // Alpha bytes are ignored (opaque pixels).
  bool skipAlpha;
};

// False for a bitmap info that is not a 32-bit, four-component layout.
bool PixelLayoutFromBitmapInfo(uint32_t bitmapInfo, PixelLayout* layout);

// The layout of 'BGRA' pixel buffers: cairo's own.
PixelLayout CairoLayout();

// Rows of width pixels; strides in bytes. Straight alpha is premultiplied on
// the way in and divided out on the way back.
void ConvertToCairo(const uint8_t* src, int srcStride, const PixelLayout& layout, uint8_t* dst, int dstStride,
                    int width, int height);
void ConvertFromCairo(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, const PixelLayout& layout,
                      int width, int height);

}  // namespace MacUtil

#endif  // MODULES_GFXSUPPORT_PLATFORM_PIXEL_ORDER_H_
