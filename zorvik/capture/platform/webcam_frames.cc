#include "zorvik/capture/platform/webcam_frames.h"

// jpeglib.h needs FILE declared first.
#include <cstdio>

#include <jpeglib.h>
#include <libyuv.h>
#include <linux/videodev2.h>
#include <setjmp.h>

namespace zorvik {
namespace {

struct JpegError {
  jpeg_error_mgr base;
  jmp_buf exit;
};

void OnJpegError(j_common_ptr info) { longjmp(reinterpret_cast<JpegError*>(info->err)->exit, 1); }
void OnJpegMessage(j_common_ptr) {}

// Cameras send 4:2:2 and 4:2:0 pictures; libjpeg-turbo decodes any sampling
// straight into B, G, R, A.
bool DecodeJpeg(const uint8_t* data, size_t bytes, int width, int height, uint8_t* dst, int dstStride) {
  jpeg_decompress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.base);
  error.base.error_exit = OnJpegError;
  error.base.output_message = OnJpegMessage;
  jpeg_create_decompress(&info);
  if (setjmp(error.exit)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_mem_src(&info, data, static_cast<unsigned long>(bytes));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || static_cast<int>(info.image_width) != width ||
      static_cast<int>(info.image_height) != height) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  info.out_color_space = JCS_EXT_BGRA;
  jpeg_start_decompress(&info);
  if (static_cast<int>(info.output_width) != width || static_cast<int>(info.output_height) != height) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = dst + static_cast<size_t>(info.output_scanline) * dstStride;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace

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
      return bytes >= 4 && DecodeJpeg(data, bytes, width, height, dst, dstStride);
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
