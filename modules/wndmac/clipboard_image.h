// Copies a bitmap's first three bytes of each pixel into rows of four bytes
// with an opaque fourth byte.
#ifndef MODULES_WNDMAC_CLIPBOARD_IMAGE_H_
#define MODULES_WNDMAC_CLIPBOARD_IMAGE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

// |width| × |height| pixels out; source rows |stride| bytes apart,
// |pixel_bytes| bytes a pixel, |size| bytes in all. Pixels the source does
// not hold in full stay zero with an opaque fourth byte. Empty when the
// sizes are unusable.
std::vector<uint8_t> CopyClipboardPixels(const uint8_t* src, size_t size, int width, int height,
                                         size_t stride, size_t pixel_bytes);

#endif  // MODULES_WNDMAC_CLIPBOARD_IMAGE_H_
