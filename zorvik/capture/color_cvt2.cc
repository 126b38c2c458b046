#include <new>

#include "zorvik/capture/color_cvt.h"
#include "zorvik/foundation/kernel_log.h"

namespace zorvik {

namespace {

int BytesPerPixel(int format) {
  static const int kBytes[] = {3, 4, 2, 1};
  return kBytes[format];
}

}  // namespace

bool CColorCvt2::CheckFormat(int srcWidth, int srcHeight, int srcFormat, int* srcBytesPerPixel, int dstWidth,
                             int dstHeight, int dstFormat, int* dstBytesPerPixel) {
  if (srcWidth < 4 || srcHeight < 2 || dstWidth < 4 || dstHeight < 2) {
    dprintf("[CColorCvt2::CheckFormat] Error - size too small, src(%dx%d), dst(%dx%d)\n", srcWidth, srcHeight,
            dstWidth, dstHeight);
    return false;
  }
  if (srcFormat < 0 || srcFormat > 3 || dstFormat < 0 || dstFormat > 3) {
    dprintf("[CColorCvt2::CheckFormat] Error - unknown format, src format:%d, dst format:%d\n", srcFormat, dstFormat);
    return false;
  }
  if (srcBytesPerPixel) *srcBytesPerPixel = BytesPerPixel(srcFormat);
  if (dstBytesPerPixel) *dstBytesPerPixel = BytesPerPixel(dstFormat);
  return true;
}

CColorCvt2::CColorCvt2(int srcWidth, int srcHeight, int srcStride, int srcFormat, int dstWidth, int dstHeight,
                       int dstStride, int dstFormat, bool keepAspect, bool* result, float displayAspect,
                       bool pixelOrder)
    : m_nSrcWidth(srcWidth),
      m_nSrcHeight(srcHeight),
      m_nSrcStride(srcStride),
      m_nSrcFormat(srcFormat),
      m_nInnWidth(srcWidth),
      m_nInnHeight(srcHeight),
      m_nInnStride(srcStride),
      m_nInnFormat(srcFormat),
      m_nDstWidth(dstWidth),
      m_nDstHeight(dstHeight),
      m_nDstStride(dstStride),
      m_nDstFormat(dstFormat) {
  bool ok = CheckFormat(srcWidth, srcHeight, srcFormat, nullptr, dstWidth, dstHeight, dstFormat, nullptr);
  if (ok) {
    if (srcFormat == kClrYUY2 && srcWidth > 2.5 * dstWidth && srcHeight > 2.5 * dstHeight) {
      int innWidth = (srcWidth / 2) & ~1;
      int innHeight = srcHeight / 2;
      try {
        m_inner.resize(static_cast<size_t>(innWidth) * 2 * innHeight);
        m_bInterProc = true;
        m_nInnWidth = innWidth;
        m_nInnHeight = innHeight;
        m_nInnStride = innWidth * 2;
      } catch (const std::bad_alloc&) {
        dprintf("[CColorCvt2::CColorCvt2] Warning! create inner buffer failed, fallback to original converter\n");
      }
    }
    bool made = false;
    m_pClrCvt.reset(new (std::nothrow) CColorCvt(m_nInnWidth, m_nInnHeight, m_nInnStride, m_nInnFormat, dstWidth,
                                                 dstHeight, dstStride, dstFormat, keepAspect, &made, displayAspect,
                                                 pixelOrder, nullptr, nullptr));
    if (!m_pClrCvt || !made) {
      dprintf("[CColorCvt2::CColorCvt2] Error - create m_pClrCvt failed\n");
      m_pClrCvt.reset();
      ok = false;
    }
  }
  dprintf("[CColorCvt2::CColorCvt2] bRes:%d, InterProc:%d, Src(%dx%d:%d, %d), Inn(%dx%d:%d, %d), Dst(%dx%d:%d, %d)\n",
          ok ? 1 : 0, m_bInterProc ? 1 : 0, m_nSrcWidth, m_nSrcHeight, m_nSrcStride, m_nSrcFormat, m_nInnWidth,
          m_nInnHeight, m_nInnStride, m_nInnFormat, m_nDstWidth, m_nDstHeight, m_nDstStride, m_nDstFormat);
  if (result) *result = ok;
}

CColorCvt2::~CColorCvt2() = default;

bool CColorCvt2::Convert(unsigned char* src, unsigned char* srcUV, unsigned char* dst, unsigned char* dstUV,
                         bool topDown) {
  if (!m_pClrCvt || !src) return false;
  if (m_bInterProc) {
    QuarterShrinkYUY2(src, m_inner.data());
    return m_pClrCvt->Convert2(m_inner.data(), nullptr, dst, dstUV, topDown);
  }
  return m_pClrCvt->Convert2(src, srcUV, dst, dstUV, topDown);
}

bool CColorCvt2::QuarterShrinkYUY2(const unsigned char* src, unsigned char* dst) {
  int pairs = m_nInnWidth / 2;
  for (int r = 0; r < m_nInnHeight; ++r) {
    const unsigned char* a = src + static_cast<size_t>(2 * r) * m_nSrcStride;
    const unsigned char* b = a + m_nSrcStride;
    unsigned char* out = dst + static_cast<size_t>(r) * m_nInnStride;
    for (int k = 0; k < pairs; ++k) {
      for (int i = 0; i < 4; ++i) {
        int sum = a[8 * k + i] + a[8 * k + 4 + i] + b[8 * k + i] + b[8 * k + 4 + i];
        out[4 * k + i] = static_cast<unsigned char>(sum >> 2);
      }
    }
  }
  return true;
}

}  // namespace zorvik
