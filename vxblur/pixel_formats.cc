/*
 * Converts pictures between BGRA and several YUV layouts with integer arithmetic, one row at a
 * time. Towards BGRA, GetYuvRow reduces a layout to three sample pointers and two steps, and one
 * templated row loop serves them all; the other way, Luma handles single pixels and Chroma the
 * summed components of a pixel group. The hot loops are compiled twice through VXBLUR_TWO_BUILDS.
 * Functions that return a buffer give the caller a reference to release, even when the result is
 * the input itself.
 */
#include "vxblur/pixel_formats.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "vxblur/model/two_builds.h"
#include "vxrtc_client/base/dprint.h"

namespace vxblur {
namespace {

using vxrtc::PlatformPixelBuffer;

// Full-range BT.709 in 16-bit fixed point.
constexpr int kOne = 1 << 16;
constexpr int kHalf = 1 << 15;
// Each factor is the decimal beside it times 65536, rounded: 1.5748 * 65536 = 103206.1. The
// largest sums of a pixel stay near 32 million, well inside an int.
constexpr int kRfromV = 103206;  // 1.5748
constexpr int kGfromU = 12276;   // 0.187324
constexpr int kGfromV = 30679;   // 0.468124
constexpr int kBfromU = 121609;  // 1.8556
// The three luma weights add up to exactly 65536, so a grey pixel keeps its value as luma.
// Changing one means adjusting another.
constexpr int kYfromR = 13933;   // 0.2126
constexpr int kYfromG = 46871;   // 0.7152
constexpr int kYfromB = 4732;    // 0.0722
// Together with kChromaHalf, the U weights add up to 0 (-7509 - 25259 + 32768), and so do the V
// weights. Grey therefore gives chroma of exactly 128.
constexpr int kUfromR = -7509;   // -0.114572
constexpr int kUfromG = -25259;  // -0.385428
constexpr int kVfromG = -29763;  // -0.454153
constexpr int kVfromB = -3005;   // -0.045847
constexpr int kChromaHalf = 32768;  // 0.5
constexpr int kLumaMinimum = 1;

VXBLUR_BODY uint8_t Clamp(int value, int low = 0) { return static_cast<uint8_t>(std::min(255, std::max(low, value))); }

// What one chroma pair adds to the luma of each of its pixels, rounding
// included.
struct ChromaTerms {
  int b;
  int g;
  int r;
};

// Chroma is stored with 128 as its zero. With u = v = 128 each term is just kHalf, and luma 128
// gives (128 * 65536 + 32768) >> 16 = 128 in all three colours.
VXBLUR_BODY ChromaTerms Terms(int u, int v) {
  u -= 128;
  v -= 128;
  return {kBfromU * u + kHalf, kHalf - kGfromU * u - kGfromV * v, kRfromV * v + kHalf};
}

// One opaque pixel as the 32-bit word whose bytes are B, G, R, A.
VXBLUR_BODY void StorePixel(int y, const ChromaTerms& t, uint8_t* bgra) {
  // The terms already hold the rounding half, so the shifts below need none. Strong chroma can
  // push a sum below 0 or past 255, which Clamp catches before the bytes are packed.
  const int yy = y * kOne;
  const uint32_t pixel = Clamp((yy + t.b) >> 16) | (static_cast<uint32_t>(Clamp((yy + t.g) >> 16)) << 8) |
                         (static_cast<uint32_t>(Clamp((yy + t.r) >> 16)) << 16) | 0xff000000u;
  // Writing one whole word suits vectorising, and memcpy puts no alignment demand on bgra. The B,
  // G, R, A order relies on a little-endian CPU.
  std::memcpy(bgra, &pixel, 4);
}

VXBLUR_BODY uint8_t Luma(const uint8_t* bgra) {
  return Clamp((kYfromR * bgra[2] + kYfromG * bgra[1] + kYfromB * bgra[0] + kHalf) >> 16, kLumaMinimum);
}

// sum / divisor rounded half away from zero, as lround does.
VXBLUR_BODY int RoundedQuotient(int sum, int divisor) {
  // Integer division drops the fraction towards zero, so half the divisor is first added away from
  // zero: -3 / 2 becomes (-3 - 1) / 2 = -2. The divisors used here are multiples of 65536, so
  // their half is exact.
  return (sum + (sum < 0 ? -divisor / 2 : divisor / 2)) / divisor;
}

// Chroma of the mean of `count` pixels whose components add up to b, g, r.
VXBLUR_BODY void Chroma(int b, int g, int r, int count, uint8_t* u, uint8_t* v) {
  // The sums are divided once, by count and scale together, so the mean is not rounded separately.
  // Count must not be 0. A pure blue pixel gives 32768 * 255 / 65536 = 127.5, rounded to 128;
  // adding 128 makes 256, which Clamp brings down to 255.
  const int divisor = count * kOne;
  *u = Clamp(RoundedQuotient(kUfromR * r + kUfromG * g + kChromaHalf * b, divisor) + 128);
  *v = Clamp(RoundedQuotient(kChromaHalf * r + kVfromG * g + kVfromB * b, divisor) + 128);
}

// The row is widened before the multiplication, so the offset of a large picture cannot overflow
// an int.
inline uint8_t* Row(PlatformPixelBuffer* buffer, int plane, int row) {
  return buffer->PlaneData(plane) + static_cast<ptrdiff_t>(row) * buffer->PlaneStride(plane);
}

// Where the samples of one pixel row of a YUV picture sit.
struct YuvRow {
  const uint8_t* y;
  const uint8_t* u;
  const uint8_t* v;
  int yStep;       // bytes between luma samples
  int chromaStep;  // bytes between chroma samples (one per pixel pair)
};

// In the two planar layouts two pixel rows share a chroma row: rows 6 and 7 both read chroma row
// 3. The packed layouts carry chroma in every row. False for a format that is not YUV, with r left
// as it was.
bool GetYuvRow(PlatformPixelBuffer* in, int row, YuvRow* r) {
  switch (in->format()) {
    case vxrtc::kPixelFormatI420:
      *r = {Row(in, 0, row), Row(in, 1, row / 2), Row(in, 2, row / 2), 1, 1};
      return true;
    // U and V alternate in the second plane, so V starts one byte after U and both advance by 2.
    case vxrtc::kPixelFormat420f: {
      const uint8_t* uv = Row(in, 1, row / 2);
      *r = {Row(in, 0, row), uv, uv + 1, 1, 2};
      return true;
    }
    // Four bytes hold two pixels, in the order U, Y, V, Y.
    case vxrtc::kPixelFormat2vuy: {
      const uint8_t* p = Row(in, 0, row);
      *r = {p + 1, p, p + 2, 2, 4};
      return true;
    }
    // The same four bytes per pair, in the order Y, U, Y, V.
    case vxrtc::kPixelFormatYuvs: {
      const uint8_t* p = Row(in, 0, row);
      *r = {p, p + 1, p + 3, 2, 4};
      return true;
    }
    default:
      return false;
  }
}

bool HasPixels(PlatformPixelBuffer* buffer) {
  return buffer && buffer->PlaneCount() > 0 && buffer->width() > 0 && buffer->height() > 0;
}

inline uint8_t* Row(const BGRARows& rows, int row) { return rows.data + static_cast<ptrdiff_t>(row) * rows.stride; }

// One row with the sample steps known to the compiler, so it vectorises;
// pixel pairs share their chroma.
template <int YStep, int ChromaStep>
VXBLUR_BODY void YuvRowIntoBGRA(const YuvRow& r, int w, uint8_t* d) {
  // Works out the chroma terms once per pair and stores two pixels of 4 bytes each, hence the 8 *
  // p.
  const int pairs = w / 2;
  for (int p = 0; p < pairs; ++p) {
    const ChromaTerms t = Terms(r.u[p * ChromaStep], r.v[p * ChromaStep]);
    StorePixel(r.y[2 * p * YStep], t, d + 8 * p);
    StorePixel(r.y[(2 * p + 1) * YStep], t, d + 8 * p + 4);
  }
  // An odd last pixel has a chroma sample of its own. At width 5 there are two pairs, and pixel 4
  // reads chroma sample 2.
  if (w % 2) StorePixel(r.y[(w - 1) * YStep], Terms(r.u[pairs * ChromaStep], r.v[pairs * ChromaStep]), d + 4 * (w - 1));
}

VXBLUR_BODY void YuvRowsIntoBGRABody(PlatformPixelBuffer* in, const BGRARows& out) {
  const int w = in->width();
  for (int y = 0; y < in->height(); ++y) {
    YuvRow r{};
    // The result can go unread because the callers pass only the four formats that GetYuvRow
    // knows.
    GetYuvRow(in, y, &r);
    uint8_t* d = Row(out, y);
    // Turns the steps found at run time into template constants, once per row. The last branch
    // stands for both packed layouts, whose steps are 2 and 4.
    if (r.yStep == 1 && r.chromaStep == 1) {
      YuvRowIntoBGRA<1, 1>(r, w, d);
    } else if (r.yStep == 1) {
      YuvRowIntoBGRA<1, 2>(r, w, d);
    } else {
      YuvRowIntoBGRA<2, 4>(r, w, d);
    }
  }
}

// The build is picked once for the whole picture here, but once per row for LumaRow and
// ChromaBlocks below.
VXBLUR_TWO_BUILDS(YuvRowsIntoBGRA, (PlatformPixelBuffer * in, const BGRARows& out), (in, out))

void YuvIntoBGRA(PlatformPixelBuffer* in, const BGRARows& out) {
  in->LockBaseAddress(1);
  YuvRowsIntoBGRA(in, out);
  in->UnlockBaseAddress(1);
}

// Reverses the four bytes of each pixel, so alpha moves from first to last and is kept as it is.
void ArgbIntoBGRA(PlatformPixelBuffer* in, const BGRARows& out) {
  for (int y = 0; y < in->height(); ++y) {
    const uint8_t* s = Row(in, 0, y);
    uint8_t* d = Row(out, y);
    for (int x = 0; x < in->width(); ++x, s += 4, d += 4) {
      d[0] = s[3];
      d[1] = s[2];
      d[2] = s[1];
      d[3] = s[0];
    }
  }
}

// A view that holds no reference: it is good only while the buffer lives and its pixels stay
// accessible.
BGRARows RowsOf(PlatformPixelBuffer* buffer) {
  return {buffer->PlaneData(0), static_cast<size_t>(buffer->PlaneStride(0)), buffer->width(), buffer->height()};
}

// A new 'BGRA' buffer filled by convert.
template <typename Convert>
PlatformPixelBuffer* NewBGRA(PlatformPixelBuffer* in, Convert convert) {
  PlatformPixelBuffer* out = bufferCreate(in->width(), in->height(), vxrtc::kPixelFormatBGRA);
  if (!out) return nullptr;
  out->LockBaseAddress(0);
  convert(in, RowsOf(out));
  out->UnlockBaseAddress(0);
  return out;
}

// The __restrict promises that source and target do not overlap, which lets the loop vectorise
// without checks. Callers have to keep to that.
VXBLUR_BODY void LumaRowBody(const uint8_t* __restrict s, int w, uint8_t* __restrict d) {
  for (int x = 0; x < w; ++x) d[x] = Luma(s + 4 * x);
}

// The chroma of whole 2 x 2 blocks of two rows.
VXBLUR_BODY void ChromaBlocksBody(const uint8_t* __restrict top, const uint8_t* __restrict bottom, int blocks,
                                  uint8_t* __restrict u, uint8_t* __restrict v) {
  // A block covers two pixels, or 8 bytes, of both rows. Bytes 0 and 4 are the blue of the two
  // neighbours, 1 and 5 their green, 2 and 6 their red.
  for (int cx = 0; cx < blocks; ++cx) {
    const uint8_t* t = top + 8 * cx;
    const uint8_t* l = bottom + 8 * cx;
    Chroma(t[0] + t[4] + l[0] + l[4], t[1] + t[5] + l[1] + l[5], t[2] + t[6] + l[2] + l[6], 4, &u[cx], &v[cx]);
  }
}

VXBLUR_TWO_BUILDS(LumaRow, (const uint8_t* s, int w, uint8_t* d), (s, w, d))
VXBLUR_TWO_BUILDS(ChromaBlocks, (const uint8_t* top, const uint8_t* bottom, int blocks, uint8_t* u, uint8_t* v),
                  (top, bottom, blocks, u, v))

}  // namespace

PlatformPixelBuffer* bufferCreate(int width, int height, uint32_t pixelFormat) {
  return PlatformPixelBuffer::Create(pixelFormat, width, height);
}

PlatformPixelBuffer* convert_420Yp8_Cb8_Cr8ToARGB8888(PlatformPixelBuffer* buffer) {
  if (!HasPixels(buffer)) return nullptr;
  // Retained so that the caller releases the result the same way whether or not a new buffer was
  // made.
  if (buffer->PlaneCount() != 3 || buffer->format() != vxrtc::kPixelFormatI420) return buffer->Retain();
  return NewBGRA(buffer, YuvIntoBGRA);
}

PlatformPixelBuffer* convert_422Yp8_Cb8_Cr8ToARGB8888(PlatformPixelBuffer* buffer) {
  if (!HasPixels(buffer) || buffer->format() != vxrtc::kPixelFormat2vuy) return nullptr;
  return NewBGRA(buffer, YuvIntoBGRA);
}

PlatformPixelBuffer* convert_ARGB8888To420Yp8_Cb8_Cr8(PlatformPixelBuffer* buffer) {
  if (!HasPixels(buffer) || buffer->format() != vxrtc::kPixelFormatBGRA) return nullptr;
  buffer->LockBaseAddress(1);
  PlatformPixelBuffer* out = convert_ARGB8888To420Yp8_Cb8_Cr8(RowsOf(buffer));
  buffer->UnlockBaseAddress(1);
  return out;
}

PlatformPixelBuffer* convert_ARGB8888To420Yp8_Cb8_Cr8(const BGRARows& in) {
  const int w = in.width;
  const int h = in.height;
  PlatformPixelBuffer* out = w > 0 && h > 0 ? bufferCreate(w, h, vxrtc::kPixelFormatI420) : nullptr;
  if (!out) return nullptr;
  out->LockBaseAddress(0);
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = Row(in, y);
    uint8_t* d = Row(out, 0, y);
    LumaRow(s, w, d);
  }
  // Rounded up, so an odd height gets a last chroma row: height 5 gives three, and the third has
  // no bottom row to average with.
  for (int cy = 0; cy < (h + 1) / 2; ++cy) {
    const uint8_t* top = Row(in, 2 * cy);
    const uint8_t* bottom = 2 * cy + 1 < h ? Row(in, 2 * cy + 1) : nullptr;
    uint8_t* u = Row(out, 1, cy);
    uint8_t* v = Row(out, 2, cy);
    // Whole 2 x 2 blocks, then what the picture's edges cut short.
    int cx = 0;
    if (bottom) {
      cx = w / 2;
      ChromaBlocks(top, bottom, cx, u, v);
    }
    // Without a bottom row this loop does the whole line; otherwise it does only the odd last
    // column, if there is one. At 5 x 5 the last column averages two pixels, and the corner just
    // one. As 2 * cx stays below w, n is at least 1.
    for (; cx < (w + 1) / 2; ++cx) {
      int b = 0, g = 0, r = 0, n = 0;
      for (const uint8_t* line : {top, bottom}) {
        if (!line) continue;
        for (int x = 2 * cx; x < std::min(w, 2 * cx + 2); ++x, ++n) {
          b += line[4 * x];
          g += line[4 * x + 1];
          r += line[4 * x + 2];
        }
      }
      Chroma(b, g, r, n, &u[cx], &v[cx]);
    }
  }
  out->UnlockBaseAddress(0);
  return out;
}

PlatformPixelBuffer* convert_ARGB8888To422Yp8_Cb8_Cr8(PlatformPixelBuffer* buffer) {
  if (!HasPixels(buffer) || buffer->format() != vxrtc::kPixelFormatBGRA) return nullptr;
  buffer->LockBaseAddress(1);
  PlatformPixelBuffer* out = convert_ARGB8888To422Yp8_Cb8_Cr8(RowsOf(buffer));
  buffer->UnlockBaseAddress(1);
  return out;
}

PlatformPixelBuffer* convert_ARGB8888To422Yp8_Cb8_Cr8(const BGRARows& in) {
  const int w = in.width;
  const int h = in.height;
  PlatformPixelBuffer* out = w > 0 && h > 0 ? bufferCreate(w, h, vxrtc::kPixelFormat2vuy) : nullptr;
  if (!out) return nullptr;
  out->LockBaseAddress(0);
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = Row(in, y);
    uint8_t* d = Row(out, 0, y);
    // An odd width still writes a full four-byte group at the end: width 5 takes 12 bytes, so the
    // row must have room for them.
    for (int x = 0; x < w; x += 2, d += 4) {
      const uint8_t* p0 = s + 4 * x;
      // An odd last pixel pairs with itself.
      const uint8_t* p1 = x + 1 < w ? p0 + 4 : p0;
      Chroma(p0[0] + p1[0], p0[1] + p1[1], p0[2] + p1[2], 2, &d[0], &d[2]);
      d[1] = Luma(p0);
      d[3] = Luma(p1);
    }
  }
  out->UnlockBaseAddress(0);
  return out;
}

PlatformPixelBuffer* ConvertToBGRA(PlatformPixelBuffer* buffer) {
  if (!HasPixels(buffer)) return nullptr;
  if (buffer->format() == vxrtc::kPixelFormatBGRA) return buffer->Retain();
  PlatformPixelBuffer* out = bufferCreate(buffer->width(), buffer->height(), vxrtc::kPixelFormatBGRA);
  if (!out) return nullptr;
  // The new buffer belongs to this function until it is returned, so a format that cannot be
  // converted has to release it here.
  if (!ConvertIntoBGRA(buffer, RowsOf(out))) {
    out->Release();
    return nullptr;
  }
  return out;
}

bool ConvertIntoBGRA(PlatformPixelBuffer* buffer, const BGRARows& out) {
  // No scaling is done, so a size mismatch is refused before anything is written to out.
  if (!HasPixels(buffer) || buffer->width() != out.width || buffer->height() != out.height) return false;
  switch (buffer->format()) {
    case vxrtc::kPixelFormatBGRA:
      // Copied row by row since the two strides may differ; padding at the end of the target rows
      // is left alone.
      for (int y = 0; y < out.height; ++y) {
        std::memcpy(Row(out, y), Row(buffer, 0, y), static_cast<size_t>(out.width) * 4);
      }
      return true;
    case vxrtc::kPixelFormat32ARGB:
      ArgbIntoBGRA(buffer, out);
      return true;
    case vxrtc::kPixelFormatI420:
    case vxrtc::kPixelFormat420f:
    case vxrtc::kPixelFormat2vuy:
    case vxrtc::kPixelFormatYuvs:
      YuvIntoBGRA(buffer, out);
      return true;
    default:
      vxrtc_client::dprintError("%s, unsupported pixel format %u\n", "ConvertToBGRA", buffer->format());
      return false;
  }
}

}  // namespace vxblur
