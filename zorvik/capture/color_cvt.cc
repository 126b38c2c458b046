#include "zorvik/capture/color_cvt.h"

#include <algorithm>
#include <cstring>

#include "zorvik/capture/color_cvt_rows.h"
#include "zorvik/foundation/kernel_log.h"

namespace zorvik {

namespace {

constexpr float kWideAspect = 1.7777778f;
constexpr int kWeightOne = 16384;

const char* FormatName(int format) {
  switch (format) {
    case kClrRGB24:
      return "RGB24";
    case kClrARGB32:
      return "ARGB32";
    case kClrYUY2:
      return "YUY2";
    default:
      return "NV12";
  }
}

inline unsigned char Clamp255(int value) {
  return static_cast<unsigned char>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

// Writes blue, green, red (and alpha 255 when four bytes) of one YUV sample.
inline void YuvToBgr(int y, int u, int v, unsigned char* out, int bytesPerPixel) {
  int c = 298 * y - 4640;
  out[0] = Clamp255((c + 516 * u) >> 8);
  out[1] = Clamp255((c - 100 * u - 208 * v) >> 8);
  out[2] = Clamp255((c + 409 * v) >> 8);
  if (bytesPerPixel == 4) out[3] = 255;
}

// Luma per pixel, chroma once per 2x2 block from the block's average colour;
// an odd last column or row pairs with itself.
template <typename RowOf>
void BlocksToNV12(RowOf rowOf, int bytesPerPixel, int width, int height, unsigned char* yPlane, int yStride,
                  unsigned char* uvPlane, int uvStride) {
  for (int y = 0; y < height; y += 2) {
    const bool pair = y + 1 < height;
    RgbRowPairToNV12(rowOf(y), rowOf(pair ? y + 1 : y), bytesPerPixel, width, yPlane + static_cast<size_t>(y) * yStride,
                     pair ? yPlane + static_cast<size_t>(y + 1) * yStride : nullptr,
                     uvPlane + static_cast<size_t>(y / 2) * uvStride);
  }
}

inline int RoundUp4(int value) { return (value + 3) & ~3; }

inline int64_t EvenDown(int64_t value) { return value & ~int64_t{1}; }
inline int64_t EvenUp(int64_t value, int64_t limit) {
  return std::min<int64_t>((value + 1) & ~int64_t{1}, limit);
}

inline int Smooth(int left, int right, int centre, int above, int below) {
  return (4 * left + 4 * right + 8 * centre + 3 * above + 3 * below) / 22;
}

bool RegionInside(const tagRECT& r, int width, int height) {
  return r.left >= 0 && r.top >= 0 && r.right <= width && r.bottom <= height;
}

}  // namespace

CColorCvt::CColorCvt(int srcWidth, int srcHeight, int srcStride, int srcFormat, int dstWidth,
                     int dstHeight, int dstStride, int dstFormat, bool keepAspect, bool* result,
                     float displayAspect, bool pixelOrder, tagRECT* srcRegion, tagRECT* dstRegion)
    : m_nSrcWidth(srcWidth),
      m_nSrcHeight(srcHeight),
      m_nDstWidth(dstWidth),
      m_nDstHeight(dstHeight),
      m_nSrcStride(srcStride),
      m_nSrcFormat(srcFormat),
      m_nDstStride(dstStride),
      m_nDstFormat(dstFormat),
      m_nFittedWidth(dstWidth),
      m_nFittedHeight(dstHeight),
      m_bPixelOrder(pixelOrder) {
  dprintf("[CColorCvt] CColorCvt in with below parameters:\n");
  dprintf("\tSrc: %dx%d, stride: %d. format: %s\n", srcWidth, srcHeight, srcStride, FormatName(srcFormat));
  dprintf("\tDst: %dx%d, stride: %d. format: %s\n", dstWidth, dstHeight, dstStride, FormatName(dstFormat));
  // A region outside its frame would send the scaler beyond the planes.
  m_srcRegion = srcRegion && RegionInside(*srcRegion, srcWidth, srcHeight) ? *srcRegion
                                                                           : tagRECT{0, 0, srcWidth, srcHeight};
  m_dstRegion = dstRegion && RegionInside(*dstRegion, dstWidth, dstHeight) ? *dstRegion
                                                                           : tagRECT{0, 0, dstWidth, dstHeight};
  dprintf("\tSrcROI: (l:%d, t:%d, r:%d, b:%d) (pRectSrc:%p)\n", static_cast<int>(m_srcRegion.left),
          static_cast<int>(m_srcRegion.top), static_cast<int>(m_srcRegion.right),
          static_cast<int>(m_srcRegion.bottom), static_cast<void*>(srcRegion));
  dprintf("\tDstROI: (l:%d, t:%d, r:%d, b:%d) (pRectSrc:%p)\n", static_cast<int>(m_dstRegion.left),
          static_cast<int>(m_dstRegion.top), static_cast<int>(m_dstRegion.right),
          static_cast<int>(m_dstRegion.bottom), static_cast<void*>(dstRegion));

  bool fitFailed = false;
  int64_t regionHeight = m_srcRegion.bottom - m_srcRegion.top;
  if (keepAspect && regionHeight > 0 && dstHeight > 0 && dstWidth > 0) {
    float srcAR = static_cast<float>(m_srcRegion.right - m_srcRegion.left) / static_cast<float>(regionHeight);
    float dispAR = displayAspect == -1.0f ? kWideAspect : displayAspect;
    dprintf("[CColorCvt] in keep aspect ratio mode, fSrcAR=%3.5f, fDstAR=%3.5f, fDispAR=%3.2f\n", srcAR,
            static_cast<float>(dstWidth) / static_cast<float>(dstHeight), displayAspect);
    if (srcAR > dispAR) {
      if (dstFormat != kClrNV12) {
        dprintf("[CColorCvt] Error! keep aspect ratio enabled with unsupported dstination format #1\n");
        fitFailed = true;
      } else {
        int fitted = std::min(RoundUp4(static_cast<int>(dstHeight / srcAR * dispAR)), dstHeight);
        m_nTop = (dstHeight - fitted) / 2;
        m_nFittedHeight = fitted;
        m_nYOffset = dstStride * m_nTop;
        m_nUVOffset = dstStride * m_nTop / 2;
        dprintf("[CColorCvt] CColorCvt with KeepAR in letterbox mode, new top: %d, orig dst height: %d, new dst height: %d\n",
                m_nTop, dstHeight, fitted);
      }
    } else if (srcAR == dispAR) {
      dprintf("[CColorCvt] CColorCvt with KeepAR==false for same aspect ratio\n");
    } else {
      if (dstFormat != kClrNV12) {
        dprintf("[CColorCvt] Error! keep aspect ratio enabled with unsupported dstination format #2\n");
        fitFailed = true;
      } else {
        int fitted = std::min(RoundUp4(static_cast<int>(srcAR * dstWidth / dispAR)), dstWidth);
        m_nLeft = (dstWidth - fitted) / 2;
        m_nFittedWidth = fitted;
        m_nYOffset = m_nLeft;
        m_nUVOffset = m_nLeft;
        dprintf("[CColorCvt] CColorCvt with KeepAR in pillarbox mode, new left: %d, orig dst width: %d, new dst width: %d\n",
                m_nLeft, dstWidth, fitted);
      }
    }
  }

  if (srcFormat == kClrNV12 && dstFormat == kClrARGB32) {
    m_nScalerRowSize = srcWidth * 4;
  } else if (srcFormat == kClrYUY2 && dstFormat == kClrRGB24) {
    m_nScalerRowSize = srcWidth * 3;
  } else if (srcFormat == kClrYUY2 && dstFormat == kClrARGB32) {
    m_nScalerRowSize = srcWidth * 4;
  } else {
    m_nScalerRowSize = srcStride;
  }
  m_nAlignedRowSize = (std::max(m_nScalerRowSize, 0) + 7) & ~7;

  bool ok = (dstFormat == kClrRGB24 || dstFormat == kClrARGB32 || dstFormat == kClrNV12) && !fitFailed;

  if (srcWidth != dstWidth || srcHeight != dstHeight) {
    if (srcFormat == kClrRGB24) {
      InitSizeConverter(3);
    } else if (srcFormat == kClrARGB32) {
      InitSizeConverter(4);
    } else if (srcFormat == kClrYUY2 && dstFormat == kClrRGB24) {
      if (InitSizeConverter(3)) m_rgbScratch.assign(static_cast<size_t>(srcWidth) * 3 * srcHeight, 0);
    } else if ((srcFormat == kClrYUY2 || srcFormat == kClrNV12) && dstFormat == kClrARGB32) {
      if (InitSizeConverter(4)) m_argbScratch.assign(static_cast<size_t>(srcWidth) * 4 * srcHeight, 0);
    }
  }
  if (srcFormat == kClrNV12 && dstFormat == kClrNV12 && dstWidth > 0 && dstHeight > 0) {
    m_mapA.resize(std::max(dstWidth, dstHeight) + 1);
    m_mapB.resize(std::max(dstWidth, dstHeight) + 1);
    m_chromaByte.resize(dstWidth / 2 + 2);
    m_smoothed.resize(((std::max(srcWidth, 0) + 1) & ~1) + 2);
  }
  if (result) *result = ok;
}

CColorCvt::~CColorCvt() = default;

bool CColorCvt::InitSizeConverter(int bytesPerPixel) {
  if (m_nDstWidth <= 0 || m_nDstHeight <= 0 || m_nSrcWidth <= 0 || m_nSrcHeight <= 0 ||
      m_nFittedWidth <= 0 || m_nFittedHeight <= 0 || m_nAlignedRowSize <= 0) {
    return false;
  }
  m_nTableBytesPerPixel = bytesPerPixel;
  auto table = [](int srcSize, int fitted, int step, std::vector<int32_t>& pos, std::vector<uint16_t>& w0,
                  std::vector<uint16_t>& w1) {
    pos.assign(fitted, 0);
    w0.assign(fitted, kWeightOne);
    w1.assign(fitted, 0);
    for (int i = 0; i < fitted; ++i) {
      double g = (i + 0.5) * srcSize / fitted - 0.5;
      int h = static_cast<int>(g);
      if (g < 0) continue;
      if (h < srcSize - 1) {
        int second = static_cast<int>((g - h) * kWeightOne + 0.5);
        pos[i] = step * h;
        w1[i] = static_cast<uint16_t>(second);
        w0[i] = static_cast<uint16_t>(kWeightOne - second);
      } else {
        // A one-sample source has no second sample to lean on.
        pos[i] = step * std::max(srcSize - 2, 0);
        w0[i] = srcSize >= 2 ? 0 : kWeightOne;
        w1[i] = srcSize >= 2 ? kWeightOne : 0;
      }
    }
  };
  table(m_nSrcWidth, m_nFittedWidth, bytesPerPixel, m_colOffset, m_colW0, m_colW1);
  table(m_nSrcHeight, m_nFittedHeight, 1, m_rowSrc, m_rowW0, m_rowW1);
  m_intermediate.assign(static_cast<size_t>(m_nAlignedRowSize), 0);
  m_argbFrame.assign(static_cast<size_t>(m_nDstWidth) * 4 * m_nDstHeight, 0);
  return true;
}

bool CColorCvt::Convert(unsigned char* src, unsigned char* srcUV, unsigned char* dst, unsigned char* dstUV) {
  return Convert2(src, srcUV, dst, dstUV, false);
}

bool CColorCvt::NV12Geometry(int width, int stride) const { return width > 0 && stride >= ((width + 1) & ~1); }

bool CColorCvt::Convert2(unsigned char* src, unsigned char* srcUV, unsigned char* dst, unsigned char* dstUV,
                         bool topDown) {
  if (!src || !dst) return false;
  if (m_nSrcWidth <= 0 || m_nSrcHeight <= 0 || m_nDstWidth <= 0 || m_nDstHeight <= 0) return false;
  bool same = m_nSrcWidth == m_nDstWidth && m_nSrcHeight == m_nDstHeight;
  int sf = m_nSrcFormat;
  int df = m_nDstFormat;
  // Odd-width YUY2 rows hold half a pair; such frames select no path.
  if ((sf == kClrYUY2 && (m_nSrcWidth & 1)) || (df == kClrYUY2 && (m_nDstWidth & 1))) return false;
  if (sf == kClrNV12 && df == kClrNV12) return StretchNV12ToNV12(src, srcUV, dst, dstUV);
  if (sf == kClrYUY2 && df == kClrYUY2) return StretchYUY2ToYUY2(src, dst);
  if (sf == kClrRGB24 && df == kClrNV12) {
    if (m_nSrcWidth < m_nFittedWidth || m_nSrcHeight < m_nFittedHeight || m_nSrcStride < m_nFittedWidth * 3) {
      return false;
    }
    if (!RGB24_to_NV12_NoStretch(src, m_nSrcStride, m_nSrcHeight, m_nFittedWidth, m_nFittedHeight, dst,
                                 m_nDstWidth, m_nDstHeight, m_nDstStride, m_nYOffset, m_nUVOffset, topDown)) {
      return false;
    }
    FillCroppedArea_NV12(dst, nullptr);
    return true;
  }
  if (sf == kClrRGB24 && df == kClrARGB32) {
    return same ? ConvertRGB24ToARGB32P2P(src, dst, topDown) : ConvertRGB24ToARGB32Stretch(src, dst, topDown);
  }
  if (sf == kClrARGB32 && df == kClrNV12) {
    return same ? ConvertARGB32ToNV12P2P(src, dst, dstUV) : ConvertARGB32ToNV12Stretch(src, dst, dstUV);
  }
  if (sf == kClrYUY2 && df == kClrNV12) return same && ConvertYUY2ToNV12P2P(src, dst);
  if (sf == kClrYUY2 && df == kClrARGB32) {
    return same ? ConvertYUY2ToARGB32P2P(src, dst) : ConvertYUY2ToARGB32Stretch(src, dst);
  }
  if (sf == kClrYUY2 && df == kClrRGB24) {
    return same ? ConvertYUY2ToRGB24P2P(src, dst) : ConvertYUY2ToRGB24Stretch(src, dst);
  }
  if (sf == kClrNV12 && df == kClrARGB32) {
    return same ? ConvertNV12ToARGB32P2P(src, dst) : ConvertNV12ToARGB32Stretch(src, dst);
  }
  if (sf == kClrNV12 && df == kClrYUY2) return same && ConvertNV12ToYUY2P2P(src, dst);
  return false;
}

bool CColorCvt::SetROIAttr(tagRECT* srcRegion, tagRECT* dstRegion, unsigned int angle) {
  if (!srcRegion || !dstRegion || angle % 90 != 0) {
    dprintf("[CColorCvt::SetROIAttr] Error! invalid input, SrcRect:%p, DstRect:%p, uAngle:%u\n",
            static_cast<void*>(srcRegion), static_cast<void*>(dstRegion), angle);
    return false;
  }
  const tagRECT& s = *srcRegion;
  const tagRECT& d = *dstRegion;
  if (!RegionInside(s, m_nSrcWidth, m_nSrcHeight)) {
    dprintf("[CColorCvt::SetROIAttr] Error! invalid input, SrcRect(LTRB): (%d,%d)-(%d,%d)\n", static_cast<int>(s.left),
            static_cast<int>(s.top), static_cast<int>(s.right), static_cast<int>(s.bottom));
    return false;
  }
  if (!RegionInside(d, m_nDstWidth, m_nDstHeight)) {
    dprintf("[CColorCvt::SetROIAttr] Error! invalid input, DstRect(LTRB): (%d,%d)-(%d,%d)\n", static_cast<int>(d.left),
            static_cast<int>(d.top), static_cast<int>(d.right), static_cast<int>(d.bottom));
    return false;
  }
  dprintf("[CColorCvt::SetROIAttr] src: (%d,%d,%d,%d), dst: (%d,%d,%d,%d), angle: %u\n", static_cast<int>(s.left),
          static_cast<int>(s.top), static_cast<int>(s.right), static_cast<int>(s.bottom), static_cast<int>(d.left),
          static_cast<int>(d.top), static_cast<int>(d.right), static_cast<int>(d.bottom), angle);
  m_uAngle = angle;
  m_srcRegion = {EvenDown(s.left), EvenDown(s.top), EvenUp(s.right, m_nSrcWidth), EvenUp(s.bottom, m_nSrcHeight)};
  m_dstRegion = {EvenDown(d.left), EvenDown(d.top), EvenUp(d.right, m_nDstWidth), EvenUp(d.bottom, m_nDstHeight)};
  dprintf("[CColorCvt::SetROIAttr] src: (%d,%d,%d,%d), dst: (%d,%d,%d,%d) (2-aligned)\n",
          static_cast<int>(m_srcRegion.left), static_cast<int>(m_srcRegion.top), static_cast<int>(m_srcRegion.right),
          static_cast<int>(m_srcRegion.bottom), static_cast<int>(m_dstRegion.left), static_cast<int>(m_dstRegion.top),
          static_cast<int>(m_dstRegion.right), static_cast<int>(m_dstRegion.bottom));
  return true;
}

void CColorCvt::CvtNV12ToARGB(unsigned char* nv12, unsigned char* argb, unsigned int width, unsigned int height) {
  if (!nv12 || !argb) return;
  const unsigned char* uvPlane = nv12 + static_cast<size_t>(width) * height;
  unsigned int chromaBytes = (width + 1) & ~1u;
  for (unsigned int y = 0; y < height; ++y) {
    const unsigned char* row = nv12 + static_cast<size_t>(y) * width;
    const unsigned char* uvRow = uvPlane + static_cast<size_t>(y / 2) * chromaBytes;
    unsigned char* out = argb + static_cast<size_t>(y) * width * 4;
    for (unsigned int x = 0; x < width; ++x) {
      int luma = row[x];
      int u = uvRow[x & ~1u] - 128;
      int v = uvRow[(x & ~1u) + 1] - 128;
      int c = 74 * luma - 1184;
      out[4 * x] = Clamp255((c + 129 * u) >> 6);
      out[4 * x + 1] = Clamp255((c - 25 * u - 52 * v) >> 6);
      out[4 * x + 2] = Clamp255((c + 102 * v) >> 6);
      out[4 * x + 3] = luma == 255 ? 0 : 255;
    }
  }
}

bool CColorCvt::ConvertRGB24ToARGB32P2P(unsigned char* src, unsigned char* dst, bool topDown) {
  int w = m_nSrcWidth;
  int h = m_nSrcHeight;
  for (int i = 0; i < h; ++i) {
    const unsigned char* in = src + static_cast<size_t>(topDown ? i : h - 1 - i) * w * 3;
    unsigned char* out = dst + static_cast<size_t>(i) * w * 4;
    for (int x = 0; x < w; ++x) {
      const unsigned char* p = in + 3 * (m_bPixelOrder ? x : w - 1 - x);
      out[4 * x] = p[0];
      out[4 * x + 1] = p[1];
      out[4 * x + 2] = p[2];
      out[4 * x + 3] = 255;
    }
  }
  return true;
}

bool CColorCvt::ConvertRGB24ToNV12P2P(unsigned char*, unsigned char*, bool) { return true; }

void CColorCvt::RGBBlocksToNV12(const unsigned char* src, int srcRowBytes, int bytesPerPixel, unsigned char* dst,
                                unsigned char* dstUV) {
  unsigned char* uvPlane = (dstUV ? dstUV : dst + static_cast<size_t>(m_nDstStride) * m_nDstHeight) + m_nUVOffset;
  BlocksToNV12([&](int r) { return src + static_cast<size_t>(r) * srcRowBytes; }, bytesPerPixel, m_nFittedWidth,
               m_nFittedHeight, dst + m_nYOffset, m_nDstStride, uvPlane, m_nDstStride);
}

bool CColorCvt::ConvertARGB32ToNV12P2P(unsigned char* src, unsigned char* dst, unsigned char* dstUV) {
  if (!NV12Geometry(m_nDstWidth, m_nDstStride)) return false;
  RGBBlocksToNV12(src, m_nDstWidth * 4, 4, dst, dstUV);
  FillCroppedArea_NV12(dst, dstUV);
  return true;
}

bool CColorCvt::ConvertARGB32ToNV12Stretch(unsigned char* src, unsigned char* dst, unsigned char* dstUV) {
  if (!NV12Geometry(m_nDstWidth, m_nDstStride) || !BilinearResize(src, m_argbFrame.data(), 4, 4, false, true)) {
    return false;
  }
  RGBBlocksToNV12(m_argbFrame.data(), m_nDstWidth * 4, 4, dst, dstUV);
  FillCroppedArea_NV12(dst, dstUV);
  return true;
}

void CColorCvt::BilinearVertical(const unsigned char* src, int row, uint16_t* out) {
  int rowBytes = m_nScalerRowSize;
  int s = m_rowSrc[row];
  int s1 = std::min(s + 1, m_nSrcHeight - 1);
  const unsigned char* a = src + static_cast<size_t>(s) * rowBytes;
  const unsigned char* b = src + static_cast<size_t>(s1) * rowBytes;
  BlendRows(a, b, m_rowW0[row], m_rowW1[row], rowBytes, out);
}

void CColorCvt::BilinearHorizontal(const uint16_t* in, unsigned char* dst, int row, int bytesPerPixel, int channels,
                                   bool alphaZero, bool topDown) {
  int outBpp = (channels == 3 && !alphaZero) ? 3 : 4;
  int last = m_nSrcWidth - 1;
  int outRow = (alphaZero && !topDown) ? m_nFittedHeight - 1 - row : row;
  unsigned char* out = dst + static_cast<size_t>(outRow) * m_nDstWidth * outBpp;
  if (channels == 4 && !alphaZero) {
    BilinearRow4(in, m_colOffset.data(), m_colW0.data(), m_colW1.data(), m_nFittedWidth, last * bytesPerPixel, out);
    return;
  }
  for (int col = 0; col < m_nFittedWidth; ++col) {
    int o = m_colOffset[col];
    int next = std::min(o + bytesPerPixel, last * bytesPerPixel);
    uint32_t w0 = m_colW0[col];
    uint32_t w1 = m_colW1[col];
    for (int c = 0; c < channels; ++c) {
      out[outBpp * col + c] = static_cast<unsigned char>((w0 * in[o + c] + w1 * in[next + c] + 524288u) >> 20);
    }
    if (alphaZero) out[outBpp * col + 3] = 0;
  }
}

bool CColorCvt::BilinearResize(const unsigned char* src, unsigned char* dst, int bytesPerPixel, int channels,
                               bool alphaZero, bool topDown) {
  if (m_nTableBytesPerPixel != bytesPerPixel || m_intermediate.empty()) return false;
  if (m_nScalerRowSize < m_nSrcWidth * bytesPerPixel) return false;
  // Both passes row by row, so the intermediate row is still in cache.
  for (int row = 0; row < m_nFittedHeight; ++row) {
    BilinearVertical(src, row, m_intermediate.data());
    BilinearHorizontal(m_intermediate.data(), dst, row, bytesPerPixel, channels, alphaZero, topDown);
  }
  return true;
}

bool CColorCvt::ConvertRGB24ToARGB32Stretch(unsigned char* src, unsigned char* dst, bool topDown) {
  return BilinearResize(src, dst, 3, 3, true, topDown);
}

bool CColorCvt::ConvertYUY2ToRGB24Stretch(unsigned char* src, unsigned char* dst) {
  if (m_rgbScratch.empty() || !ConvertYUY2ToRGB24P2P(src, m_rgbScratch.data())) return false;
  return BilinearResize(m_rgbScratch.data(), dst, 3, 3, false, true);
}

bool CColorCvt::ConvertYUY2ToARGB32Stretch(unsigned char* src, unsigned char* dst) {
  if (m_argbScratch.empty() || !ConvertYUY2ToARGB32P2P(src, m_argbScratch.data())) return false;
  return BilinearResize(m_argbScratch.data(), dst, 4, 4, false, true);
}

bool CColorCvt::ConvertNV12ToARGB32Stretch(unsigned char* src, unsigned char* dst) {
  if (m_argbScratch.empty() || !ConvertNV12ToARGB32P2P(src, m_argbScratch.data())) return false;
  return BilinearResize(m_argbScratch.data(), dst, 4, 4, false, true);
}

namespace {

// One YUY2 frame of packed rows to bottom-up packed RGB rows.
void Yuy2ToRgb(const unsigned char* src, unsigned char* dst, int width, int height, int bytesPerPixel,
               bool pixelOrder) {
  int pairs = width / 2;
  for (int i = 0; i < height; ++i) {
    const unsigned char* in = src + static_cast<size_t>(i) * width * 2;
    unsigned char* out = dst + static_cast<size_t>(height - 1 - i) * width * bytesPerPixel;
    for (int j = 0; j < pairs; ++j) {
      const unsigned char* p = in + 4 * (pixelOrder ? j : pairs - 1 - j);
      int u = p[1] - 128;
      int v = p[3] - 128;
      YuvToBgr(p[0], u, v, out + static_cast<size_t>(2 * j) * bytesPerPixel, bytesPerPixel);
      YuvToBgr(p[2], u, v, out + static_cast<size_t>(2 * j + 1) * bytesPerPixel, bytesPerPixel);
    }
  }
}

}  // namespace

bool CColorCvt::ConvertYUY2ToRGB24P2P(unsigned char* src, unsigned char* dst) {
  Yuy2ToRgb(src, dst, m_nSrcWidth, m_nSrcHeight, 3, m_bPixelOrder);
  return true;
}

bool CColorCvt::ConvertYUY2ToARGB32P2P(unsigned char* src, unsigned char* dst) {
  Yuy2ToRgb(src, dst, m_nSrcWidth, m_nSrcHeight, 4, m_bPixelOrder);
  return true;
}

bool CColorCvt::ConvertYUY2ToNV12P2P(unsigned char* src, unsigned char* dst) {
  int w = m_nSrcWidth;
  int h = m_nSrcHeight;
  unsigned char* uvPlane = dst + static_cast<size_t>(w) * h;
  for (int i = 0; i < h; ++i) {
    const unsigned char* in = src + static_cast<size_t>(i) * w * 2;
    unsigned char* yRow = dst + static_cast<size_t>(i) * w;
    for (int x = 0; x < w; ++x) yRow[x] = in[2 * x];
    if (i % 2 == 0) {
      unsigned char* uv = uvPlane + static_cast<size_t>(i / 2) * w;
      for (int j = 0; j < w / 2; ++j) {
        uv[2 * j] = in[4 * j + 1];
        uv[2 * j + 1] = in[4 * j + 3];
      }
    }
  }
  return true;
}

bool CColorCvt::ConvertNV12ToYUY2P2P(unsigned char* src, unsigned char* dst) {
  if (!NV12Geometry(m_nSrcWidth, m_nSrcStride)) return false;
  int w = m_nSrcWidth;
  int h = m_nSrcHeight;
  const unsigned char* uvPlane = src + static_cast<size_t>(m_nSrcStride) * h;
  for (int i = 0; i < h; ++i) {
    const unsigned char* yRow = src + static_cast<size_t>(i) * m_nSrcStride;
    const unsigned char* uv = uvPlane + static_cast<size_t>(i / 2) * m_nSrcStride;
    unsigned char* out = dst + static_cast<size_t>(i) * w * 2;
    for (int j = 0; j < w / 2; ++j) {
      out[4 * j] = yRow[2 * j];
      out[4 * j + 1] = uv[2 * j];
      out[4 * j + 2] = yRow[2 * j + 1];
      out[4 * j + 3] = uv[2 * j + 1];
    }
  }
  return true;
}

bool CColorCvt::ConvertNV12ToARGB32P2P(unsigned char* src, unsigned char* dst) {
  if (!NV12Geometry(m_nSrcWidth, m_nSrcStride)) return false;
  int w = m_nSrcWidth;
  int h = m_nSrcHeight;
  const unsigned char* uvPlane = src + static_cast<size_t>(m_nSrcStride) * h;
  for (int i = 0; i < h; ++i) {
    const unsigned char* yRow = src + static_cast<size_t>(i) * m_nSrcStride;
    const unsigned char* uv = uvPlane + static_cast<size_t>(i / 2) * m_nSrcStride;
    unsigned char* out = dst + static_cast<size_t>(i) * w * 4;
    for (int x = 0; x < w; ++x) {
      int u = uv[x & ~1] - 128;
      int v = uv[(x & ~1) + 1] - 128;
      YuvToBgr(yRow[x], u, v, out + 4 * (m_bPixelOrder ? x : w - 1 - x), 4);
    }
  }
  return true;
}

bool CColorCvt::StretchNV12ToNV12(unsigned char* src, unsigned char* srcUV, unsigned char* dst, unsigned char* dstUV) {
  if (!NV12Geometry(m_nSrcWidth, m_nSrcStride) || !NV12Geometry(m_nDstWidth, m_nDstStride)) return false;
  unsigned angle = m_uAngle;
  if (angle != 0 && angle != 90 && angle != 180 && angle != 270) return true;
  int64_t L = m_srcRegion.left, T = m_srcRegion.top, R = m_srcRegion.right, B = m_srcRegion.bottom;
  int64_t dL = m_dstRegion.left, dT = m_dstRegion.top, dR = m_dstRegion.right, dB = m_dstRegion.bottom;
  if (angle == 0 || angle == 180) {
    dB -= m_nTop;
    dR -= m_nLeft;
    if (m_nTop != 0) dT = m_nTop;
    if (m_nLeft != 0) dL = m_nLeft;
  }
  int64_t W = R - L, H = B - T, dW = dR - dL, dH = dB - dT;
  if (W <= 0 || H <= 0 || dW <= 0 || dH <= 0) return true;
  const unsigned char* sUV = srcUV ? srcUV : src + static_cast<size_t>(m_nSrcStride) * m_nSrcHeight;
  unsigned char* oUV = dstUV ? dstUV : dst + static_cast<size_t>(m_nDstStride) * m_nDstHeight;

  // Source column and row of the destination luma sample (x, y).
  auto mapX = [&](int64_t x, int64_t y, int64_t* col, int64_t* row) {
    double fx = static_cast<double>(x - dL);
    double fy = static_cast<double>(y - dT);
    switch (angle) {
      case 0:
        *col = L + static_cast<int64_t>(fx * W / dW);
        *row = T + static_cast<int64_t>(H * fy / dH);
        break;
      case 90:
        *col = L + static_cast<int64_t>(W * fy / dH);
        *row = B - 1 - static_cast<int64_t>(H * fx / dW);
        break;
      case 180:
        *col = R - 1 - static_cast<int64_t>(fx * W / dW);
        *row = B - 1 - static_cast<int64_t>(H * fy / dH);
        break;
      default:
        *col = R - 1 - static_cast<int64_t>(W * fy / dH);
        *row = T + static_cast<int64_t>(H * fx / dW);
        break;
    }
    *col = std::min<int64_t>(std::max<int64_t>(*col, 0), m_nSrcWidth - 1);
    *row = std::min<int64_t>(std::max<int64_t>(*row, 0), m_nSrcHeight - 1);
  };

  // Each source coordinate depends on one destination coordinate only, so
  // the luma pass looks both up from tables filled once per frame.
  bool turned = angle == 90 || angle == 270;
  if (m_mapA.size() < static_cast<size_t>(dW) || m_mapB.size() < static_cast<size_t>(dH)) return false;
  for (int64_t x = dL; x < dR; ++x) {
    int64_t col, row;
    mapX(x, dT, &col, &row);
    m_mapA[x - dL] = static_cast<int>(turned ? row : col);
  }
  for (int64_t y = dT; y < dB; ++y) {
    int64_t col, row;
    mapX(dL, y, &col, &row);
    m_mapB[y - dT] = static_cast<int>(turned ? col : row);
  }
  int sw = m_nSrcWidth, sh = m_nSrcHeight, ss = m_nSrcStride;
  if (!turned) {
    // Unturned, every destination row reads one source row: smooth the
    // span of that row the columns reach, once, then pick from it.
    const int width = static_cast<int>(dR - dL);
    const auto span = std::minmax_element(m_mapA.begin(), m_mapA.begin() + width);
    const int first = *span.first, last = *span.second;
    int smoothedRow = -1;
    for (int64_t y = dT; y < dB; ++y) {
      const int row = m_mapB[y - dT];
      if (row != smoothedRow) {
        const unsigned char* c = src + static_cast<size_t>(row) * ss;
        SmoothRow(row >= 1 ? c - ss : c, c, row + 1 < sh ? c + ss : c, 1, sw, first, last + 1, m_smoothed.data());
        smoothedRow = row;
      }
      PickBytes(m_smoothed.data() - first, m_mapA.data(), width, dst + static_cast<size_t>(y) * m_nDstStride + dL);
    }

    const int rowBytes = (sw + 1) & ~1;
    const int rows = (sh + 1) / 2;
    const int64_t belowLimit = (B - T) / 2 - 1;
    const int64_t firstPair = dL & ~int64_t{1};
    const int pairs = static_cast<int>((dR - firstPair + 1) / 2);
    if (m_chromaByte.size() < static_cast<size_t>(pairs)) return false;
    int firstByte = rowBytes, lastByte = 0;
    for (int p = 0; p < pairs; ++p) {
      int64_t col, row;
      mapX(firstPair + 2 * p, dT, &col, &row);
      m_chromaByte[p] = static_cast<int>(col & ~int64_t{1});
      firstByte = std::min(firstByte, m_chromaByte[p]);
      lastByte = std::max(lastByte, m_chromaByte[p] + 1);
    }
    smoothedRow = -1;
    for (int64_t cy = dT / 2; cy < (dB + 1) / 2; ++cy) {
      int64_t col, row;
      mapX(firstPair, std::min<int64_t>(cy * 2, dB - 1), &col, &row);
      const int srow = static_cast<int>(std::min<int64_t>(row / 2, rows - 1));
      if (srow != smoothedRow) {
        const unsigned char* c = sUV + static_cast<size_t>(srow) * ss;
        const bool below = srow < belowLimit && srow + 1 < rows;
        SmoothRow(srow >= 1 ? c - ss : c, c, below ? c + ss : c, 2, rowBytes, firstByte, lastByte + 1,
                  m_smoothed.data());
        smoothedRow = srow;
      }
      PickPairs(m_smoothed.data() - firstByte, m_chromaByte.data(), pairs,
                oUV + static_cast<size_t>(cy) * m_nDstStride + firstPair);
    }
    return true;
  }
  for (int64_t y = dT; y < dB; ++y) {
    unsigned char* out = dst + static_cast<size_t>(y) * m_nDstStride;
    int fromY = m_mapB[y - dT];
    for (int64_t x = dL; x < dR; ++x) {
      int fromX = m_mapA[x - dL];
      int64_t col = turned ? fromY : fromX;
      int64_t row = turned ? fromX : fromY;
      const unsigned char* c = src + static_cast<size_t>(row) * ss + col;
      int centre = *c;
      int left = col >= 1 ? c[-1] : centre;
      int right = col + 1 < sw ? c[1] : centre;
      int above = row >= 1 ? c[-ss] : centre;
      int below = row + 1 < sh ? c[ss] : centre;
      out[x] = static_cast<unsigned char>(Smooth(left, right, centre, above, below));
    }
  }

  int chromaRowBytes = (sw + 1) & ~1;
  int chromaRows = (sh + 1) / 2;
  int64_t belowLimit = (B - T) / 2 - 1;
  for (int64_t cy = dT / 2; cy < (dB + 1) / 2; ++cy) {
    unsigned char* out = oUV + static_cast<size_t>(cy) * m_nDstStride;
    for (int64_t bx = dL & ~int64_t{1}; bx < dR; bx += 2) {
      int64_t col, row;
      mapX(bx, std::min<int64_t>(cy * 2, dB - 1), &col, &row);
      int64_t srow = std::min<int64_t>(row / 2, chromaRows - 1);
      int64_t sbyte = col & ~int64_t{1};
      const unsigned char* pair = sUV + static_cast<size_t>(srow) * ss + sbyte;
      for (int k = 0; k < 2; ++k) {
        const unsigned char* c = pair + k;
        int centre = *c;
        int left = sbyte >= 2 ? c[-2] : centre;
        int right = sbyte + 2 + k < chromaRowBytes ? c[2] : centre;
        int above = srow >= 1 ? c[-ss] : centre;
        int below = srow < belowLimit && srow + 1 < chromaRows ? c[ss] : centre;
        out[bx + k] = static_cast<unsigned char>(Smooth(left, right, centre, above, below));
      }
    }
  }
  return true;
}

bool CColorCvt::StretchYUY2ToYUY2(unsigned char* src, unsigned char* dst) {
  int sw = m_nSrcWidth, sh = m_nSrcHeight, dw = m_nDstWidth, dh = m_nDstHeight;
  int rowBytes = sw * 2;
  int pairs = sw / 2;
  for (int y = 0; y < dh; ++y) {
    int sr = static_cast<int>(static_cast<double>(y) * sh / dh);
    const unsigned char* in = src + static_cast<size_t>(sr) * rowBytes;
    unsigned char* out = dst + static_cast<size_t>(y) * dw * 2;
    bool hasAbove = sr >= 1;
    bool hasBelow = sr + 1 < sh;
    for (int x = 0; x < dw; ++x) {
      int sp = static_cast<int>(static_cast<double>(x) * sw / dw);
      const unsigned char* c = in + 2 * sp;
      int centre = *c;
      int left = sp >= 2 ? c[-2] : centre;
      int right = sp + 1 < sw ? c[2] : centre;
      int above = hasAbove ? c[-rowBytes] : centre;
      int below = hasBelow ? c[rowBytes] : centre;
      out[2 * x] = static_cast<unsigned char>(Smooth(left, right, centre, above, below));

      int pair = sp / 2;
      if ((x & 1) != (sp & 1) && pair + 1 < pairs) ++pair;
      int byte = 4 * pair + ((x & 1) ? 3 : 1);
      const unsigned char* cc = in + byte;
      int cc0 = *cc;
      int cl = sp >= 4 ? cc[-4] : cc0;
      int cr = byte + 4 < rowBytes ? cc[4] : cc0;
      int ca = hasAbove ? cc[-rowBytes] : cc0;
      int cb = hasBelow ? cc[rowBytes] : cc0;
      out[2 * x + 1] = static_cast<unsigned char>(Smooth(cl, cr, cc0, ca, cb));
    }
  }
  return true;
}

void CColorCvt::FillCroppedArea_NV12(unsigned char* dst, unsigned char* dstUV) {
  unsigned char* uvPlane = dstUV ? dstUV : dst + static_cast<size_t>(m_nDstStride) * m_nDstHeight;
  int chromaBytes = (m_nDstWidth + 1) & ~1;
  auto blankRows = [&](int from, int to) {
    to = std::min(to, m_nDstHeight);
    for (int y = from; y < to; ++y) std::memset(dst + static_cast<size_t>(y) * m_nDstStride, 0, m_nDstWidth);
    for (int cy = from / 2; cy < (to + 1) / 2; ++cy) {
      std::memset(uvPlane + static_cast<size_t>(cy) * m_nDstStride, 128, chromaBytes);
    }
  };
  if (m_nTop > 0) {
    blankRows(0, m_nTop);
    blankRows(m_nTop + m_nFittedHeight, m_nTop + m_nFittedHeight + m_nTop);
  }
  if (m_nLeft > 0) {
    int rightStart = m_nLeft + m_nFittedWidth;
    int rightLen = std::max(0, std::min(m_nLeft, m_nDstWidth - rightStart));
    for (int y = 0; y < m_nFittedHeight; ++y) {
      unsigned char* row = dst + static_cast<size_t>(y) * m_nDstStride;
      std::memset(row, 0, m_nLeft);
      std::memset(row + rightStart, 0, rightLen);
    }
    for (int cy = 0; cy < (m_nFittedHeight + 1) / 2; ++cy) {
      unsigned char* row = uvPlane + static_cast<size_t>(cy) * m_nDstStride;
      std::memset(row, 128, m_nLeft);
      std::memset(row + rightStart, 128, rightLen);
    }
  }
}

bool RGB24_to_NV12_NoStretch(const unsigned char* src, int srcStride, int srcHeight, int width, int height,
                             unsigned char* dst, int dstWidth, int dstHeight, int dstStride, int yOffset,
                             int uvOffset, bool topDown) {
  if (!src || !dst || width <= 0 || height <= 0 || height > srcHeight || width > dstWidth) return false;
  // An odd width still ends its chroma row with a whole pair.
  if (dstStride < ((dstWidth + 1) & ~1)) return false;
  auto rowOf = [&](int i) { return src + static_cast<size_t>(topDown ? i : srcHeight - 1 - i) * srcStride; };
  BlocksToNV12(rowOf, 3, width, height, dst + yOffset, dstStride,
               dst + static_cast<size_t>(dstStride) * dstHeight + uvOffset, dstStride);
  return true;
}

}  // namespace zorvik
