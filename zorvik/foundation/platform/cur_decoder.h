// Reader of Windows cursor and icon files: the directory and the first
// image, a DIB (1, 4, 8, 24 or 32 bits with its AND mask) or an embedded
// PNG. Bytes come from a file; every length is checked before use.
#ifndef ZORVIK_FOUNDATION_PLATFORM_CUR_DECODER_H_
#define ZORVIK_FOUNDATION_PLATFORM_CUR_DECODER_H_

#include <cstddef>
#include <cstdint>

#include "modules/gfxsupport/platform/cg_image.h"

namespace zorvik {

constexpr uint16_t kCurTypeIcon = 1;
constexpr uint16_t kCurTypeCursor = 2;
// Larger DIBs are refused.
constexpr int kMaxCurDimension = 1024;

struct SCurDirectory {
  uint16_t type = 0;
  uint16_t count = 0;
  // First entry: hot spot for cursors (planes and bit count for icons).
  uint16_t hotX = 0;
  uint16_t hotY = 0;
  uint32_t bytes = 0;
  uint32_t offset = 0;
};

// The 6-byte header and the first 16-byte entry; false when short.
bool ReadCurDirectory(const uint8_t* data, size_t size, SCurDirectory* dir);

// The first image as a new image (cairo layout, premultiplied); null for
// anything damaged, unknown or too large.
CGImage* DecodeCurImage(const uint8_t* data, size_t size);

}  // namespace zorvik

#endif  // ZORVIK_FOUNDATION_PLATFORM_CUR_DECODER_H_
