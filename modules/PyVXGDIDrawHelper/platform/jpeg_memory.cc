#include "modules/PyVXGDIDrawHelper/platform/jpeg_memory.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace {

struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

void JpegErrorExit(j_common_ptr info) { longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }

// Kept free of objects with destructors: a longjmp skips them.
bool Compress(jpeg_compress_struct* info, JpegError* err, const uint8_t* pixels, int stride, int width, int height,
              int quality, unsigned char** buffer, unsigned long* size, uint8_t* row) {
  if (setjmp(err->jump)) return false;
  jpeg_mem_dest(info, buffer, size);
  info->image_width = static_cast<JDIMENSION>(width);
  info->image_height = static_cast<JDIMENSION>(height);
  info->input_components = 3;
  info->in_color_space = JCS_RGB;
  jpeg_set_defaults(info);
  jpeg_set_quality(info, quality, TRUE);
  jpeg_start_compress(info, TRUE);
  while (info->next_scanline < info->image_height) {
    const uint8_t* s = pixels + static_cast<size_t>(info->next_scanline) * stride;
    for (int x = 0; x < width; ++x) {
      row[3 * x] = s[4 * x + 2];
      row[3 * x + 1] = s[4 * x + 1];
      row[3 * x + 2] = s[4 * x];
    }
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(info, rows, 1);
  }
  jpeg_finish_compress(info);
  return true;
}

}  // namespace

bool EncodeJpeg(const uint8_t* pixels, int stride, int width, int height, int quality, std::vector<uint8_t>* out) {
  if (!pixels || width <= 0 || height <= 0) return false;
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  jpeg_compress_struct info;
  JpegError err;
  std::memset(&info, 0, sizeof(info));
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = &JpegErrorExit;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_create_compress(&info);
  bool ok = Compress(&info, &err, pixels, stride, width, height, quality < 1 ? 1 : (quality > 100 ? 100 : quality),
                     &buffer, &size, row.data());
  jpeg_destroy_compress(&info);
  if (ok) out->assign(buffer, buffer + size);
  std::free(buffer);
  return ok;
}
