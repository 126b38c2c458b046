#include "modules/PyFaceScan/platform/camera_frames.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include <jpeglib.h>

namespace facescan {

using vxrtc::PlatformPixelBuffer;

namespace {

PlatformPixelBuffer* FromYUYV(const uint8_t* data, size_t bytes, int width, int height, int stride) {
  const int pairs = (width + 1) / 2;
  const size_t rowBytes = static_cast<size_t>(pairs) * 4;
  if (stride < 0 || static_cast<size_t>(stride) < rowBytes) return nullptr;
  if (bytes < static_cast<size_t>(stride) * (height - 1) + rowBytes) return nullptr;
  PlatformPixelBuffer* out = PlatformPixelBuffer::Create(vxrtc::kPixelFormat2vuy, width, height);
  if (!out) return nullptr;
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = data + static_cast<size_t>(y) * stride;
    uint8_t* row = out->PlaneData(0) + static_cast<size_t>(y) * out->PlaneStride(0);
    for (int i = 0; i < pairs; ++i, in += 4, row += 4) {
      row[0] = in[1];
      row[1] = in[0];
      row[2] = in[3];
      row[3] = in[2];
    }
  }
  return out;
}

struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

void OnJpegError(j_common_ptr info) { longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
void OnJpegMessage(j_common_ptr) {}

// Full-range samples (JPEG) to video range, as '2vuy' holds them.
inline uint8_t LumaToVideo(uint8_t v) { return static_cast<uint8_t>(16 + (v * 219 + 127) / 255); }
inline uint8_t ChromaToVideo(uint8_t v) { return static_cast<uint8_t>(16 + (v * 224 + 127) / 255); }

// Decodes into |out| (already made at the expected size); false when the
// bytes are no JPEG of that size. Kept free of objects with destructors:
// a decoding error returns here through longjmp.
bool DecodeJpeg(const uint8_t* data, size_t bytes, PlatformPixelBuffer* out, uint8_t* line) {
  jpeg_decompress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.mgr);
  error.mgr.error_exit = OnJpegError;
  error.mgr.output_message = OnJpegMessage;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(bytes));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || info.num_components != 3 ||
      static_cast<int>(info.image_width) != out->width() || static_cast<int>(info.image_height) != out->height()) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  info.out_color_space = JCS_YCbCr;
  // Chroma replicated, not interpolated: a 4:2:2 picture keeps its samples.
  info.do_fancy_upsampling = FALSE;
  jpeg_start_decompress(&info);
  const int width = out->width();
  while (info.output_scanline < info.output_height) {
    const int y = static_cast<int>(info.output_scanline);
    JSAMPROW rows[1] = {line};
    if (jpeg_read_scanlines(&info, rows, 1) != 1) break;
    uint8_t* row = out->PlaneData(0) + static_cast<size_t>(y) * out->PlaneStride(0);
    for (int x = 0; x < width; x += 2, row += 4) {
      const uint8_t* p0 = line + static_cast<size_t>(x) * 3;
      const uint8_t* p1 = x + 1 < width ? p0 + 3 : p0;
      row[0] = ChromaToVideo(p0[1]);
      row[1] = LumaToVideo(p0[0]);
      row[2] = ChromaToVideo(p0[2]);
      row[3] = LumaToVideo(p1[0]);
    }
  }
  const bool whole = info.output_scanline == info.output_height;
  if (whole) {
    jpeg_finish_decompress(&info);
  } else {
    jpeg_abort_decompress(&info);
  }
  jpeg_destroy_decompress(&info);
  return whole;
}

}  // namespace

PlatformPixelBuffer* ConvertCameraFrame(uint32_t fourcc, const uint8_t* data, size_t bytes, int width, int height,
                                        int stride) {
  if (!data || width < 1 || height < 1 || width > PlatformPixelBuffer::kMaxDimension ||
      height > PlatformPixelBuffer::kMaxDimension) {
    return nullptr;
  }
  if (fourcc == kFourccYUYV) return FromYUYV(data, bytes, width, height, stride);
  if (fourcc != kFourccMJPG || bytes < 4) return nullptr;
  PlatformPixelBuffer* out = PlatformPixelBuffer::Create(vxrtc::kPixelFormat2vuy, width, height);
  if (!out) return nullptr;
  uint8_t* line = new (std::nothrow) uint8_t[static_cast<size_t>(width) * 3];
  const bool ok = line && DecodeJpeg(data, bytes, out, line);
  delete[] line;
  if (!ok) {
    out->Release();
    return nullptr;
  }
  return out;
}

}  // namespace facescan
