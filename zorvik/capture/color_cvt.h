// Software conversion and scaling of in-memory video frames between RGB24,
// ARGB32, YUY2 and NV12, with keep-aspect fitting into NV12, regions of
// interest and rotation for the NV12 scaler. A converter serves one geometry;
// it has no lock and is used by one thread at a time.
#ifndef ZORVIK_CAPTURE_COLOR_CVT_H_
#define ZORVIK_CAPTURE_COLOR_CVT_H_

#include <cstdint>
#include <memory>
#include <vector>

namespace zorvik {

struct tagRECT {
  int64_t left;
  int64_t top;
  int64_t right;
  int64_t bottom;
};

// Pixel-format codes of the converter.
constexpr int kClrRGB24 = 0;
constexpr int kClrARGB32 = 1;
constexpr int kClrYUY2 = 2;
constexpr int kClrNV12 = 3;

// An NV12 frame here has a chroma plane of (height + 1) / 2 rows, and its
// stride holds the width rounded up to even; YUY2 rows hold whole pairs.
class CColorCvt {
 public:
  CColorCvt(int srcWidth, int srcHeight, int srcStride, int srcFormat, int dstWidth, int dstHeight,
            int dstStride, int dstFormat, bool keepAspect, bool* result, float displayAspect = -1.0f,
            bool pixelOrder = true, tagRECT* srcRegion = nullptr, tagRECT* dstRegion = nullptr);
  ~CColorCvt();
  CColorCvt(const CColorCvt&) = delete;
  CColorCvt& operator=(const CColorCvt&) = delete;

  bool Convert(unsigned char* src, unsigned char* srcUV, unsigned char* dst, unsigned char* dstUV);
  bool Convert2(unsigned char* src, unsigned char* srcUV, unsigned char* dst, unsigned char* dstUV,
                bool topDown);
  bool SetROIAttr(tagRECT* srcRegion, tagRECT* dstRegion, unsigned int angle);

  // NV12 (chroma after luma, rows of width bytes) to ARGB32 with Y = 255
  // keyed out as transparent.
  static void CvtNV12ToARGB(unsigned char* nv12, unsigned char* argb, unsigned int width,
                            unsigned int height);

  bool ConvertRGB24ToARGB32P2P(unsigned char* src, unsigned char* dst, bool topDown);
  bool ConvertRGB24ToNV12P2P(unsigned char* src, unsigned char* dst, bool topDown);
  bool ConvertARGB32ToNV12P2P(unsigned char* src, unsigned char* dst, unsigned char* dstUV);
  bool ConvertYUY2ToRGB24P2P(unsigned char* src, unsigned char* dst);
  bool ConvertYUY2ToARGB32P2P(unsigned char* src, unsigned char* dst);
  bool ConvertYUY2ToNV12P2P(unsigned char* src, unsigned char* dst);
  bool ConvertNV12ToYUY2P2P(unsigned char* src, unsigned char* dst);
  bool ConvertNV12ToARGB32P2P(unsigned char* src, unsigned char* dst);
  bool ConvertRGB24ToARGB32Stretch(unsigned char* src, unsigned char* dst, bool topDown);
  bool ConvertARGB32ToNV12Stretch(unsigned char* src, unsigned char* dst, unsigned char* dstUV);
  bool ConvertYUY2ToRGB24Stretch(unsigned char* src, unsigned char* dst);
  bool ConvertYUY2ToARGB32Stretch(unsigned char* src, unsigned char* dst);
  bool ConvertNV12ToARGB32Stretch(unsigned char* src, unsigned char* dst);
  bool BilinearResize(const unsigned char* src, unsigned char* dst, int bytesPerPixel, int channels,
                      bool alphaZero, bool topDown);
  bool StretchNV12ToNV12(unsigned char* src, unsigned char* srcUV, unsigned char* dst,
                         unsigned char* dstUV);
  bool StretchYUY2ToYUY2(unsigned char* src, unsigned char* dst);
  void FillCroppedArea_NV12(unsigned char* dst, unsigned char* dstUV);
  bool InitSizeConverter(int bytesPerPixel);

 private:
  void BilinearVertical(const unsigned char* src, int row, uint16_t* out);
  void BilinearHorizontal(const uint16_t* in, unsigned char* dst, int row, int bytesPerPixel,
                          int channels, bool alphaZero, bool topDown);
  void RGBBlocksToNV12(const unsigned char* src, int srcRowBytes, int bytesPerPixel,
                       unsigned char* dst, unsigned char* dstUV);
  bool NV12Geometry(int width, int stride) const;

  int m_nSrcWidth;
  int m_nSrcHeight;
  int m_nDstWidth;
  int m_nDstHeight;
  int m_nSrcStride;
  int m_nSrcFormat;
  int m_nDstStride;
  int m_nDstFormat;
  int m_nScalerRowSize = 0;
  int m_nYOffset = 0;
  int m_nUVOffset = 0;
  int m_nLeft = 0;
  int m_nTop = 0;
  int m_nFittedWidth;
  int m_nFittedHeight;
  uint32_t m_uAngle = 0;
  tagRECT m_srcRegion;
  tagRECT m_dstRegion;
  int m_nAlignedRowSize = 0;

  // Scaler tables and buffers (only when the sizes differ).
  int m_nTableBytesPerPixel = 0;
  std::vector<uint16_t> m_intermediate;
  std::vector<unsigned char> m_argbFrame;
  std::vector<int32_t> m_colOffset;
  std::vector<uint16_t> m_colW0;
  std::vector<uint16_t> m_colW1;
  std::vector<int32_t> m_rowSrc;
  std::vector<uint16_t> m_rowW0;
  std::vector<uint16_t> m_rowW1;
  std::vector<unsigned char> m_rgbScratch;
  std::vector<unsigned char> m_argbScratch;

  // Per-frame source positions of the NV12 scaler, sized once.
  std::vector<int> m_mapA;
  std::vector<int> m_mapB;
  // Unturned scaling: each chroma pair's source byte, and one smoothed row.
  std::vector<int> m_chromaByte;
  std::vector<unsigned char> m_smoothed;

  bool m_bPixelOrder;
};

// Writes width x height source pixels of an RGB24 frame (bottom-up unless
// topDown) into an NV12 frame of the given stride, which must hold the
// destination width rounded up to even.
bool RGB24_to_NV12_NoStretch(const unsigned char* src, int srcStride, int srcHeight, int width,
                             int height, unsigned char* dst, int dstWidth, int dstHeight,
                             int dstStride, int yOffset, int uvOffset, bool topDown);

// A converter with an optional quarter pre-shrink of large YUY2 sources.
class CColorCvt2 {
 public:
  CColorCvt2(int srcWidth, int srcHeight, int srcStride, int srcFormat, int dstWidth, int dstHeight,
             int dstStride, int dstFormat, bool keepAspect, bool* result, float displayAspect = -1.0f,
             bool pixelOrder = true);
  ~CColorCvt2();
  CColorCvt2(const CColorCvt2&) = delete;
  CColorCvt2& operator=(const CColorCvt2&) = delete;

  bool Convert(unsigned char* src, unsigned char* srcUV, unsigned char* dst, unsigned char* dstUV,
               bool topDown);
  static bool CheckFormat(int srcWidth, int srcHeight, int srcFormat, int* srcBytesPerPixel,
                          int dstWidth, int dstHeight, int dstFormat, int* dstBytesPerPixel);
  bool QuarterShrinkYUY2(const unsigned char* src, unsigned char* dst);

  bool PreShrinks() const { return m_bInterProc; }
  int InnerWidth() const { return m_nInnWidth; }
  int InnerHeight() const { return m_nInnHeight; }

 private:
  std::unique_ptr<CColorCvt> m_pClrCvt;
  std::vector<unsigned char> m_inner;
  bool m_bInterProc = false;
  int m_nSrcWidth;
  int m_nSrcHeight;
  int m_nSrcStride;
  int m_nSrcFormat;
  int m_nInnWidth;
  int m_nInnHeight;
  int m_nInnStride;
  int m_nInnFormat;
  int m_nDstWidth;
  int m_nDstHeight;
  int m_nDstStride;
  int m_nDstFormat;
};

}  // namespace zorvik

#endif  // ZORVIK_CAPTURE_COLOR_CVT_H_
