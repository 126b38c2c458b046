#include "zorvik/foundation/platform/cur_decoder.h"

#include <cairo.h>

#include <cstring>
#include <vector>

#include "modules/gfxsupport/platform/image_codecs.h"
#include "modules/gfxsupport/platform/pixel_order.h"
#include "vx_utility/byte_buffer.h"

namespace zorvik {
namespace {

using vx_utility::ByteBuffer;
using vx_utility::ByteBufferReader;

struct SDibHeader {
  uint32_t headerSize = 0;
  int32_t width = 0;
  int32_t height = 0;  // XOR and AND masks together
  uint16_t planes = 0;
  uint16_t bitCount = 0;
  uint32_t compression = 0;
  uint32_t colorsUsed = 0;
};

bool ReadDibHeader(ByteBufferReader& r, SDibHeader* h) {
  uint32_t w = 0, hh = 0, skip = 0;
  if (!r.ReadUInt32(&h->headerSize) || h->headerSize < 40 || !r.ReadUInt32(&w) || !r.ReadUInt32(&hh) ||
      !r.ReadUInt16(&h->planes) || !r.ReadUInt16(&h->bitCount) || !r.ReadUInt32(&h->compression) ||
      !r.ReadUInt32(&skip) || !r.ReadUInt32(&skip) || !r.ReadUInt32(&skip) || !r.ReadUInt32(&h->colorsUsed) ||
      !r.ReadUInt32(&skip) || !r.Consume(h->headerSize - 40)) {
    return false;
  }
  h->width = static_cast<int32_t>(w);
  h->height = static_cast<int32_t>(hh);
  return true;
}

size_t RowBytes(int width, int bits) { return ((static_cast<size_t>(width) * bits + 31) / 32) * 4; }

CGImage* DecodeDib(const uint8_t* data, size_t size) {
  ByteBufferReader r(reinterpret_cast<const char*>(data), static_cast<uint32_t>(size), ByteBuffer::HOST_ORDER);
  SDibHeader h;
  if (!ReadDibHeader(r, &h) || h.compression != 0) return nullptr;
  const int width = h.width;
  const int height = h.height / 2;
  if (width <= 0 || height <= 0 || width > kMaxCurDimension || height > kMaxCurDimension) return nullptr;
  const int bits = h.bitCount;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return nullptr;

  std::vector<uint8_t> palette;
  if (bits <= 8) {
    uint32_t colours = h.colorsUsed ? h.colorsUsed : (1u << bits);
    if (colours > (1u << bits)) return nullptr;
    palette.resize(colours * 4);
    if (!r.ReadBytes(reinterpret_cast<char*>(palette.data()), static_cast<uint32_t>(palette.size()))) return nullptr;
  }
  const size_t xorRow = RowBytes(width, bits);
  const size_t andRow = RowBytes(width, 1);
  const uint8_t* xorBits = reinterpret_cast<const uint8_t*>(r.Data());
  if (r.Length() < xorRow * height) return nullptr;
  const uint8_t* andBits = xorBits + xorRow * height;
  // Some 32-bit cursors leave the mask out; their alpha is enough.
  const bool haveMask = r.Length() >= (xorRow + andRow) * height;
  if (!haveMask && bits != 32) return nullptr;

  // Straight-alpha B, G, R, A rows, top row first.
  std::vector<uint8_t> bgra(static_cast<size_t>(width) * height * 4);
  bool anyAlpha = false;
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = xorBits + xorRow * (height - 1 - y);
    const uint8_t* mask = andBits + andRow * (height - 1 - y);
    uint8_t* dst = &bgra[static_cast<size_t>(y) * width * 4];
    for (int x = 0; x < width; ++x, dst += 4) {
      if (bits == 32) {
        memcpy(dst, src + x * 4, 4);
        anyAlpha = anyAlpha || dst[3] != 0;
        continue;
      }
      if (bits == 24) {
        memcpy(dst, src + x * 3, 3);
      } else {
        const int perByte = 8 / bits;
        const int shift = (perByte - 1 - x % perByte) * bits;
        const unsigned index = (src[x / perByte] >> shift) & ((1u << bits) - 1);
        if (index * 4 + 3 >= palette.size()) return nullptr;
        memcpy(dst, &palette[index * 4], 3);
      }
      const bool transparent = (mask[x / 8] >> (7 - x % 8)) & 1;
      dst[3] = transparent ? 0 : 255;
    }
  }
  if (bits == 32 && !anyAlpha) {
    if (!haveMask) return nullptr;
    for (int y = 0; y < height; ++y) {
      const uint8_t* mask = andBits + andRow * (height - 1 - y);
      for (int x = 0; x < width; ++x) {
        bgra[(static_cast<size_t>(y) * width + x) * 4 + 3] = ((mask[x / 8] >> (7 - x % 8)) & 1) ? 0 : 255;
      }
    }
  }

  CGImage* image = CGImage::Create(width, height);
  if (image == nullptr) return nullptr;
  MacUtil::PixelLayout straight{0, 1, 2, 3, false, false};
  cairo_surface_flush(image->Surface());
  MacUtil::ConvertToCairo(bgra.data(), width * 4, straight, image->Data(), image->BytesPerRow(), width, height);
  cairo_surface_mark_dirty(image->Surface());
  return image;
}

}  // namespace

bool ReadCurDirectory(const uint8_t* data, size_t size, SCurDirectory* dir) {
  if (data == nullptr || size > UINT32_MAX) return false;
  ByteBufferReader r(reinterpret_cast<const char*>(data), static_cast<uint32_t>(size), ByteBuffer::HOST_ORDER);
  uint16_t reserved = 0;
  return r.ReadUInt16(&reserved) && r.ReadUInt16(&dir->type) && r.ReadUInt16(&dir->count) && r.Consume(4) &&
         r.ReadUInt16(&dir->hotX) && r.ReadUInt16(&dir->hotY) && r.ReadUInt32(&dir->bytes) &&
         r.ReadUInt32(&dir->offset);
}

CGImage* DecodeCurImage(const uint8_t* data, size_t size) {
  SCurDirectory dir;
  if (!ReadCurDirectory(data, size, &dir)) return nullptr;
  if ((dir.type != kCurTypeCursor && dir.type != kCurTypeIcon) || dir.count == 0) return nullptr;
  if (dir.offset > size || dir.bytes > size - dir.offset || dir.bytes == 0) return nullptr;
  const uint8_t* image = data + dir.offset;
  static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (dir.bytes >= sizeof(kPngSignature) && memcmp(image, kPngSignature, sizeof(kPngSignature)) == 0) {
    int w = 0, h = 0;
    if (!MacUtil::ReadImageSize(image, dir.bytes, &w, &h) || w > kMaxCurDimension || h > kMaxCurDimension) {
      return nullptr;
    }
    return MacUtil::DecodeImage(image, dir.bytes);
  }
  return DecodeDib(image, dir.bytes);
}

}  // namespace zorvik
