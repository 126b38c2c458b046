// Random geometries, formats, regions and angles through the colour
// converter; every plane is its own allocation of exactly the size its
// layout needs, so the sanitizer catches any access beyond it. Strides start
// at the bare row, so an odd-width NV12 frame may come with a stride that
// has no room for its last chroma pair (the converter must refuse it).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "zorvik/capture/color_cvt.h"
#include "zorvik/foundation/kernel_log.h"

namespace {

// Turns the fuzz data into choices, one byte each. Once the bytes run out, Next gives 0 and
// Between its low end, so a short input still makes a complete, repeatable case.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  int Next(int range) {
    if (m_pos >= m_size || range <= 1) return 0;
    return m_data[m_pos++] % range;
  }
  int Between(int low, int high) { return low + Next(high - low + 1); }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
};

int MinStride(int format, int width) {
  switch (format) {
    case zorvik::kClrRGB24:
      return width * 3;
    case zorvik::kClrARGB32:
      return width * 4;
    case zorvik::kClrYUY2:
      return width * 2;
    default:
      return width;
  }
}

// Bytes of the luma (or only) plane, and of a separate chroma plane.
size_t PlaneBytes(int format, int width, int height, int stride, bool packedRows) {
  if (format == zorvik::kClrNV12) return static_cast<size_t>(stride) * height;
  // With packedRows the padding gets no memory: a 10x4 RGB24 plane with stride 35 has 120 bytes,
  // not 140, so rows written at the stride would run past the end.
  return static_cast<size_t>(packedRows ? MinStride(format, width) : stride) * height;
}

// Edges may lie one pixel outside the frame and may coincide, but right and bottom never come
// before left and top: for width 10, l is -1 to 10 and r is l to 11.
zorvik::tagRECT Region(Input& in, int width, int height) {
  int64_t l = in.Between(-1, width);
  int64_t t = in.Between(-1, height);
  int64_t r = in.Between(static_cast<int>(l), width + 1);
  int64_t b = in.Between(static_cast<int>(t), height + 1);
  return {l, t, r, b};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    SetLogMode(nullptr, false, false);
    return true;
  }();
  (void)quiet;
  // The order of the draws is the input's format; a new draw in the middle changes what the later
  // bytes of a saved input mean.
  Input in(data, size);
  int srcFormat = in.Next(4);
  int dstFormat = in.Next(5);
  int sw = in.Between(1, 72), sh = in.Between(1, 72);
  int dw = in.Between(1, 72), dh = in.Between(1, 72);
  int srcStride = MinStride(srcFormat, sw) + in.Next(9);
  int dstStride = MinStride(dstFormat == 4 ? zorvik::kClrNV12 : dstFormat, dw) + in.Next(9);
  bool keepAspect = in.Next(2);
  static const float kAspects[] = {-1.0f, 1.0f, 1.3333334f, 2.35f, 0.5625f};
  float aspect = kAspects[in.Next(5)];
  bool pixelOrder = in.Next(2);
  bool topDown = in.Next(2);
  // This is the 13th byte drawn, and missing bytes read as 0, so inputs of 12 bytes or fewer take
  // the wrapper path.
  bool wrapper = in.Next(4) == 0;
  bool nv12Scaler = srcFormat == zorvik::kClrNV12 && dstFormat == zorvik::kClrNV12;
  bool splitSrcUV = nv12Scaler && in.Next(2);
  bool splitDstUV = dstFormat == zorvik::kClrNV12 && (nv12Scaler || srcFormat == zorvik::kClrARGB32) && in.Next(2);

  // Sources other than NV12 and ARGB32/RGB24 are read as packed rows.
  std::vector<unsigned char> src(PlaneBytes(srcFormat, sw, sh, srcStride, false) +
                                 (srcFormat == zorvik::kClrNV12 && !splitSrcUV ? srcStride * ((sh + 1) / 2) : 0));
  // Chroma rows round up: height 5 with stride 12 has 3 rows, 36 bytes, held here or behind the 60
  // luma bytes in src.
  std::vector<unsigned char> srcUV(splitSrcUV ? static_cast<size_t>(srcStride) * ((sh + 1) / 2) : 0);
  int dstPlaneFormat = dstFormat == 4 ? zorvik::kClrNV12 : dstFormat;
  std::vector<unsigned char> dst(PlaneBytes(dstPlaneFormat, dw, dh, dstStride, true) +
                                 (dstPlaneFormat == zorvik::kClrNV12 && !splitDstUV ? dstStride * ((dh + 1) / 2) : 0));
  std::vector<unsigned char> dstUV(splitDstUV ? static_cast<size_t>(dstStride) * ((dh + 1) / 2) : 0);
  // Takes one byte per source byte before the regions are drawn, so an input that ends here leaves
  // their edges at -1. The XOR with the index keeps the picture varied when Next only gives 0.
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<unsigned char>(in.Next(256) ^ i);

  unsigned char* sUV = splitSrcUV ? srcUV.data() : nullptr;
  unsigned char* dUV = splitDstUV ? dstUV.data() : nullptr;
  bool ok = false;
  if (wrapper) {
    zorvik::CColorCvt2 cvt(sw, sh, srcStride, srcFormat, dw, dh, dstStride, dstFormat, keepAspect, &ok, aspect,
                           pixelOrder);
    cvt.Convert(src.data(), sUV, dst.data(), dUV, topDown);
    return 0;
  }
  zorvik::tagRECT srcRegion = Region(in, sw, sh);
  zorvik::tagRECT dstRegion = Region(in, dw, dh);
  bool initialRegions = in.Next(2);
  zorvik::CColorCvt cvt(sw, sh, srcStride, srcFormat, dw, dh, dstStride, dstFormat, keepAspect, &ok, aspect,
                        pixelOrder, initialRegions ? &srcRegion : nullptr, initialRegions ? &dstRegion : nullptr);
  static const unsigned kAngles[] = {0, 90, 180, 270, 45, 360};
  // The first pass converts with the constructor's regions, the second with the regions and angle
  // set at the end of the first. Both run whatever the constructor stored in ok.
  for (int pass = 0; pass < 2; ++pass) {
    cvt.Convert2(src.data(), sUV, dst.data(), dUV, topDown);
    cvt.SetROIAttr(&srcRegion, &dstRegion, kAngles[in.Next(6)]);
    srcRegion = Region(in, sw, sh);
    dstRegion = Region(in, dw, dh);
  }
  // Packed planes, with chroma rounded up both ways: 5x3 needs 15 luma and 6 * 2 chroma bytes, 27
  // in all.
  std::vector<unsigned char> nv12(static_cast<size_t>(dw) * dh + static_cast<size_t>((dw + 1) & ~1) * ((dh + 1) / 2));
  std::vector<unsigned char> argb(static_cast<size_t>(dw) * dh * 4);
  zorvik::CColorCvt::CvtNV12ToARGB(nv12.data(), argb.data(), dw, dh);
  return 0;
}
