#include "zorvik/capture/platform/webcam_frames.h"

#include <libyuv.h>
#include <linux/videodev2.h>

namespace zorvik {

bool ConvertWebcamFrameInto(uint32_t fourcc, const uint8_t* data, size_t bytes, int width, int height, int stride,
                            vxrtc::PlatformPixelBuffer* target) {
  if (!data || !target || target->format() != vxrtc::kPixelFormatBGRA || target->width() != width ||
      target->height() != height || width < 1 || height < 1) {
    return false;
  }
  uint8_t* dst = target->PlaneData(0);
  const int dstStride = target->PlaneStride(0);
  const size_t rows = static_cast<size_t>(height);
  switch (fourcc) {
    case V4L2_PIX_FMT_YUYV: {
      if (stride < (width + 1) / 2 * 4 || bytes < static_cast<size_t>(stride) * rows) return false;
      return libyuv::YUY2ToARGB(data, stride, dst, dstStride, width, height) == 0;
    }
    case V4L2_PIX_FMT_NV12: {
      const size_t chromaRows = (rows + 1) / 2;
      if (stride < width + (width & 1) || bytes < static_cast<size_t>(stride) * (rows + chromaRows)) return false;
      return libyuv::NV12ToARGB(data, stride, data + static_cast<size_t>(stride) * rows, stride, dst, dstStride, width,
                                height) == 0;
    }
    case V4L2_PIX_FMT_MJPEG:
    case V4L2_PIX_FMT_JPEG: {
      int w = 0;
      int h = 0;
      if (bytes < 4 || libyuv::MJPGSize(data, bytes, &w, &h) != 0 || w != width || h != height) return false;
      return libyuv::MJPGToARGB(data, bytes, dst, dstStride, width, height, width, height) == 0;
    }
    default:
      return false;
  }
}

vxrtc::PlatformPixelBuffer* ConvertWebcamFrame(uint32_t fourcc, const uint8_t* data, size_t bytes, int width,
                                               int height, int stride) {
  vxrtc::PlatformPixelBuffer* frame = vxrtc::PlatformPixelBuffer::Create(vxrtc::kPixelFormatBGRA, width, height);
  if (!frame) return nullptr;
  if (!ConvertWebcamFrameInto(fourcc, data, bytes, width, height, stride, frame)) {
    frame->Release();
    return nullptr;
  }
  return frame;
}

}  // namespace zorvik
