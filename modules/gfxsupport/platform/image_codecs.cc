#include "modules/gfxsupport/platform/image_codecs.h"

#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "modules/gfxsupport/platform/image_formats.h"
#include "modules/gfxsupport/platform/pixel_order.h"

namespace MacUtil {
namespace {

bool IsPNG(const uint8_t* data, size_t size) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return size >= 8 && std::memcmp(data, kSignature, 8) == 0;
}

bool IsJPEG(const uint8_t* data, size_t size) {
  return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

struct ByteReader {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

cairo_status_t ReadBytes(void* closure, unsigned char* out, unsigned int length) {
  auto* r = static_cast<ByteReader*>(closure);
  if (r->size - r->pos < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(out, r->data + r->pos, length);
  r->pos += length;
  return CAIRO_STATUS_SUCCESS;
}

CGImage* DecodePNG(const uint8_t* data, size_t size) {
  ByteReader reader{data, size, 0};
  return CGImage::Adopt(cairo_image_surface_create_from_png_stream(&ReadBytes, &reader));
}

struct PngSource {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

void ReadPngBytes(png_structp png, png_bytep out, png_size_t length) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (source->size - source->pos < length) png_error(png, "truncated");
  std::memcpy(out, source->data + source->pos, length);
  source->pos += length;
}

void PngSilence(png_structp, png_const_charp) {}

// An error handler that returns hands the message to libpng's default one,
// which prints it; jumping back here keeps a damaged file quiet.
[[noreturn]] void PngErrorJump(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Reads every row into the image's words. Kept free of objects with
// destructors: png_error longjmps out of it.
bool ReadPng16Rows(png_structp png, png_infop info, PngSource* source, CGImage* image, png_bytep* rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, source, &ReadPngBytes);
  png_read_info(png, info);
  png_set_expand(png);  // palette, low-depth grey and tRNS to full channels
  png_set_expand_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFFFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<png_size_t>(image->Width()) * 8) return false;
  png_read_image(png, rows);
  return true;
}

// 16-bit PNGs keep their depth: premultiplied R, G, B, A words.
CGImage* DecodePNG16(const uint8_t* data, size_t size, int width, int height) {
  CGImage* image = CGImage::Create(width, height, 16);
  if (!image) return nullptr;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &PngErrorJump, &PngSilence);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) rows[static_cast<size_t>(y)] = image->Data() + static_cast<size_t>(y) * width * 8;
  PngSource source{data, size, 0};
  bool ok = info && ReadPng16Rows(png, info, &source, image, rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) {
    image->Release();
    return nullptr;
  }
  // Big-endian samples from the file to premultiplied host-order words.
  auto* words = reinterpret_cast<uint16_t*>(image->Data());
  for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i, words += 4) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(words);
    uint32_t v[4];
    for (int c = 0; c < 4; ++c) v[c] = (uint32_t{bytes[2 * c]} << 8) | bytes[2 * c + 1];
    for (int c = 0; c < 3; ++c) words[c] = static_cast<uint16_t>((v[c] * v[3] + 32767) / 65535);
    words[3] = static_cast<uint16_t>(v[3]);
  }
  image->SyncSurface();
  return image;
}

// libjpeg reports errors by calling error_exit, which must not return.
struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

void JpegErrorExit(j_common_ptr info) { longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }

void JpegSilence(j_common_ptr, int) {}

// Opens a decompressor over the bytes and reads the header. The caller
// destroys it. Kept free of objects with destructors: a longjmp skips them.
bool StartJpeg(jpeg_decompress_struct* info, JpegError* err, const uint8_t* data, size_t size) {
  info->err = jpeg_std_error(&err->mgr);
  err->mgr.error_exit = &JpegErrorExit;
  err->mgr.emit_message = &JpegSilence;
  if (setjmp(err->jump)) return false;
  jpeg_create_decompress(info);
  jpeg_mem_src(info, data, static_cast<unsigned long>(size));
  jpeg_read_header(info, TRUE);
  return true;
}

// Four-channel files: libjpeg converts them to nothing but CMYK.
bool IsCmykJpeg(const jpeg_decompress_struct& info) {
  return info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
}

// Decodes into a buffer of the header's size, RGB or (four-channel files) CMYK.
bool ReadJpegRows(jpeg_decompress_struct* info, JpegError* err, uint8_t* pixels) {
  if (setjmp(err->jump)) return false;
  info->out_color_space = IsCmykJpeg(*info) ? JCS_CMYK : JCS_RGB;
  jpeg_start_decompress(info);
  size_t stride = static_cast<size_t>(info->output_width) * info->output_components;
  while (info->output_scanline < info->output_height) {
    JSAMPROW row = pixels + info->output_scanline * stride;
    jpeg_read_scanlines(info, &row, 1);
  }
  jpeg_finish_decompress(info);
  return true;
}

// CMYK samples to RGB in place (four bytes in, three out). Adobe's files
// store the inks inverted, so there a sample already is 255 minus the ink.
void CmykToRgb(uint8_t* pixels, size_t count, bool inverted) {
  const uint8_t* s = pixels;
  uint8_t* d = pixels;
  for (size_t i = 0; i < count; ++i, s += 4, d += 3) {
    unsigned int v[4];
    for (int c = 0; c < 4; ++c) v[c] = inverted ? s[c] : 255u - s[c];
    for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>((v[c] * v[3] + 127) / 255);
  }
}

CGImage* DecodeJPEG(const uint8_t* data, size_t size) {
  jpeg_decompress_struct info;
  JpegError err;
  std::memset(&info, 0, sizeof(info));
  if (!StartJpeg(&info, &err, data, size)) {
    jpeg_destroy_decompress(&info);
    return nullptr;
  }
  int width = static_cast<int>(info.image_width), height = static_cast<int>(info.image_height);
  std::unique_ptr<CGImage, void (*)(CGImage*)> image(CGImage::Create(width, height),
                                                      [](CGImage* i) { i->Release(); });
  const bool cmyk = IsCmykJpeg(info);
  std::vector<uint8_t> rgb;
  if (image) rgb.resize(static_cast<size_t>(width) * height * (cmyk ? 4 : 3));
  if (!image || !ReadJpegRows(&info, &err, rgb.data())) {
    jpeg_destroy_decompress(&info);
    return nullptr;
  }
  const bool inverted = info.saw_Adobe_marker;
  jpeg_destroy_decompress(&info);
  if (cmyk) CmykToRgb(rgb.data(), static_cast<size_t>(width) * height, inverted);
  uint8_t* dst = image->Data();
  int stride = image->BytesPerRow();
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = rgb.data() + static_cast<size_t>(y) * width * 3;
    uint8_t* d = dst + static_cast<long>(y) * stride;
    for (int x = 0; x < width; ++x, s += 3, d += 4) {
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
      d[3] = 255;
    }
  }
  cairo_surface_mark_dirty(image->Surface());
  return image.release();
}

uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// 16-bit images go through libpng: cairo writes 8 bits only.
bool WritePNG16(const CGImage& image, FILE* file) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  int width = image.Width(), height = image.Height();
  std::vector<uint16_t> row(static_cast<size_t>(width) * 4);
  const uint16_t* words = reinterpret_cast<const uint16_t*>(image.Data());
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 16,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_set_swap(png);  // host-order words; PNG stores them big-endian
  for (int y = 0; y < height; ++y) {
    const uint16_t* s = words + static_cast<size_t>(y) * width * 4;
    for (int x = 0; x < width; ++x) {
      uint32_t a = s[4 * x + 3];
      for (int c = 0; c < 3; ++c) {
        uint32_t v = a ? (s[4 * x + c] * 65535u + a / 2) / a : 0;
        row[4 * x + c] = static_cast<uint16_t>(v > 65535 ? 65535 : v);
      }
      row[4 * x + 3] = static_cast<uint16_t>(a);
    }
    png_write_row(png, reinterpret_cast<png_bytep>(row.data()));
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool IsImageType(const uint8_t* data, size_t size) {
  return data && (IsPNG(data, size) || IsJPEG(data, size) || formats::IsGIF(data, size) || formats::IsTIFF(data, size));
}

CGImage* DecodeImage(const uint8_t* data, size_t size, bool keepDepth) {
  // A header may claim any size: pictures above 8192 x 8192 pixels are
  // refused before anything is allocated for them.
  int width, height;
  if (!ReadImageSize(data, size, &width, &height) || width > kMaxImageSide || height > kMaxImageSide ||
      static_cast<int64_t>(width) * height > kMaxImagePixels) {
    return nullptr;
  }
  if (IsPNG(data, size)) {
    // The header's bit depth follows the height.
    if (keepDepth && size > 24 && data[24] == 16) return DecodePNG16(data, size, width, height);
    return DecodePNG(data, size);
  }
  if (IsJPEG(data, size)) return DecodeJPEG(data, size);
  if (formats::IsGIF(data, size)) return formats::DecodeGIF(data, size);
  if (formats::IsTIFF(data, size)) return formats::DecodeTIFF(data, size);
  return nullptr;
}

bool ReadImageSize(const uint8_t* data, size_t size, int* width, int* height) {
  if (!data) return false;
  if (IsPNG(data, size)) {
    // The header chunk comes first: length, "IHDR", width, height.
    if (size < 24 || std::memcmp(data + 12, "IHDR", 4) != 0) return false;
    uint32_t w = BigEndian32(data + 16), h = BigEndian32(data + 20);
    if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) return false;
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return true;
  }
  if (IsJPEG(data, size)) {
    jpeg_decompress_struct info;
    JpegError err;
    std::memset(&info, 0, sizeof(info));
    bool ok = StartJpeg(&info, &err, data, size);
    if (ok) {
      *width = static_cast<int>(info.image_width);
      *height = static_cast<int>(info.image_height);
    }
    jpeg_destroy_decompress(&info);
    return ok;
  }
  if (formats::IsGIF(data, size)) return formats::ReadGIFSize(data, size, width, height);
  if (formats::IsTIFF(data, size)) return formats::ReadTIFFSize(data, size, width, height);
  return false;
}

bool WritePNG(const CGImage& image, const std::string& path) {
  if (image.BitsPerComponent() == 8) {
    return cairo_surface_write_to_png(image.Surface(), path.c_str()) == CAIRO_STATUS_SUCCESS;
  }
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool ok = WritePNG16(image, file);
  return std::fclose(file) == 0 && ok;
}

bool WriteJPEG(const CGImage& image, const std::string& path, int quality) {
  // JPEG has no alpha: the pixels are written over black, as premultiplied.
  CGImage* copy = nullptr;
  const CGImage* flat = &image;
  if (image.BitsPerComponent() != 8) {
    copy = image.Copy();
    if (!copy) return false;
    copy->SyncSurface();
    flat = copy;
  }
  int width = flat->Width(), height = flat->Height();
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  const uint8_t* src = copy ? cairo_image_surface_get_data(copy->Surface()) : flat->Data();
  int stride = cairo_image_surface_get_stride(flat->Surface());
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = src + static_cast<long>(y) * stride;
    uint8_t* d = rgb.data() + static_cast<size_t>(y) * width * 3;
    for (int x = 0; x < width; ++x, s += 4, d += 3) {
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
    }
  }
  if (copy) copy->Release();
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  jpeg_compress_struct info;
  JpegError err;
  std::memset(&info, 0, sizeof(info));
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = &JpegErrorExit;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&info);
    std::fclose(file);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality < 1 ? 1 : (quality > 100 ? 100 : quality), TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = rgb.data() + static_cast<size_t>(info.next_scanline) * width * 3;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return std::fclose(file) == 0;
}

bool WriteTIFF(const CGImage& image, const std::string& path) { return formats::WriteTIFF(image, path); }

}  // namespace MacUtil
