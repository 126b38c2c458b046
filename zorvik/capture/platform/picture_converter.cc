#include "zorvik/capture/platform/picture_converter.h"

#include <libyuv.h>

namespace zorvik {
namespace {

// Full-range samples to video range: luma 16..235, chroma 16..240.
void CompressRange(uint8_t* plane, int stride, int width, int height, int span, int offset) {
  uint8_t table[256];
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(offset + (i * span + 127) / 255);
  for (int row = 0; row < height; ++row) {
    uint8_t* line = plane + static_cast<ptrdiff_t>(row) * stride;
    for (int x = 0; x < width; ++x) line[x] = table[line[x]];
  }
}

bool IsFourByte(uint32_t format) {
  return format == vxrtc::kPixelFormatBGRA || format == vxrtc::kPixelFormat32ARGB;
}

int FourByteToI420(uint32_t format, const uint8_t* data, int stride, int w, int h, const I420Picture& t) {
  if (format == vxrtc::kPixelFormatBGRA)  // libyuv's "ARGB" is B,G,R,A in memory
    return libyuv::ARGBToI420(data, stride, t.y, t.strideY, t.u, t.strideU, t.v, t.strideV, w, h);
  // and its "BGRA" is A,R,G,B
  return libyuv::BGRAToI420(data, stride, t.y, t.strideY, t.u, t.strideU, t.v, t.strideV, w, h);
}

}  // namespace

bool PictureConverter::ToI420(const vxrtc::PlatformPixelBuffer& s, int w, int h, const I420Picture& t) {
  int result = -1;
  switch (s.format()) {
    case vxrtc::kPixelFormatBGRA:
    case vxrtc::kPixelFormat32ARGB:
      result = FourByteToI420(s.format(), s.PlaneData(0), s.PlaneStride(0), w, h, t);
      break;
    case vxrtc::kPixelFormat2vuy:
      result = libyuv::UYVYToI420(s.PlaneData(0), s.PlaneStride(0), t.y, t.strideY, t.u, t.strideU, t.v,
                                  t.strideV, w, h);
      break;
    case vxrtc::kPixelFormatYuvs:
      result = libyuv::YUY2ToI420(s.PlaneData(0), s.PlaneStride(0), t.y, t.strideY, t.u, t.strideU, t.v,
                                  t.strideV, w, h);
      break;
    case vxrtc::kPixelFormatI420:
      result = libyuv::I420Copy(s.PlaneData(0), s.PlaneStride(0), s.PlaneData(1), s.PlaneStride(1),
                                s.PlaneData(2), s.PlaneStride(2), t.y, t.strideY, t.u, t.strideU, t.v,
                                t.strideV, w, h);
      break;
    case vxrtc::kPixelFormat420f:
      result = libyuv::NV12ToI420(s.PlaneData(0), s.PlaneStride(0), s.PlaneData(1), s.PlaneStride(1), t.y,
                                  t.strideY, t.u, t.strideU, t.v, t.strideV, w, h);
      if (result == 0) {
        CompressRange(t.y, t.strideY, w, h, 219, 16);
        CompressRange(t.u, t.strideU, (w + 1) / 2, (h + 1) / 2, 224, 16);
        CompressRange(t.v, t.strideV, (w + 1) / 2, (h + 1) / 2, 224, 16);
      }
      break;
    default:
      return false;
  }
  return result == 0;
}

bool PictureConverter::Convert(const vxrtc::PlatformPixelBuffer& source, const I420Picture& target, int width,
                               int height) {
  const int w = width > 0 && width <= source.width() ? width : source.width();
  const int h = height > 0 && height <= source.height() ? height : source.height();
  if (w == target.width && h == target.height) return ToI420(source, w, h, target);
  if (IsFourByte(source.format())) {
    // Scaled before the conversion, which then reads only the smaller
    // picture: the low stream's 480x480 from 1280x720 costs half.
    const int stride = target.width * 4;
    m_scratch.resize(static_cast<size_t>(stride) * target.height);
    if (libyuv::ARGBScale(source.PlaneData(0), source.PlaneStride(0), w, h, m_scratch.data(), stride, target.width,
                          target.height, libyuv::kFilterBox) != 0)
      return false;
    return FourByteToI420(source.format(), m_scratch.data(), stride, target.width, target.height, target) == 0;
  }
  const int cw = (w + 1) / 2;
  const int ch = (h + 1) / 2;
  m_scratch.resize(static_cast<size_t>(w) * h + 2 * static_cast<size_t>(cw) * ch);
  I420Picture full = {m_scratch.data(), m_scratch.data() + static_cast<size_t>(w) * h,
                      m_scratch.data() + static_cast<size_t>(w) * h + static_cast<size_t>(cw) * ch,
                      w, cw, cw, w, h};
  if (!ToI420(source, w, h, full)) return false;
  return libyuv::I420Scale(full.y, full.strideY, full.u, full.strideU, full.v, full.strideV, w, h, target.y,
                           target.strideY, target.u, target.strideU, target.v, target.strideV, target.width,
                           target.height, libyuv::kFilterBox) == 0;
}

}  // namespace zorvik
