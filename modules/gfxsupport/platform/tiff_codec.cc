#include <tiffio.h>

#include <cstdarg>
#include <cstring>
#include <memory>
#include <vector>

#include "modules/gfxsupport/platform/image_codecs.h"
#include "modules/gfxsupport/platform/image_formats.h"

namespace MacUtil {
namespace formats {
namespace {

// No buffer libtiff makes for a picture within the pixel cap comes near this;
// a damaged directory can ask for far more.
constexpr tmsize_t kMaxTiffAlloc = tmsize_t{1} << 29;

struct ByteSource {
  const uint8_t* data;
  size_t size;
  uint64_t pos;
};

tmsize_t ReadTiff(thandle_t handle, void* out, tmsize_t length) {
  auto* s = static_cast<ByteSource*>(handle);
  if (length <= 0 || s->pos >= s->size) return 0;
  size_t n = std::min(static_cast<size_t>(length), static_cast<size_t>(s->size - s->pos));
  std::memcpy(out, s->data + s->pos, n);
  s->pos += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t NoWrite(thandle_t, void*, tmsize_t) { return 0; }

toff_t SeekTiff(thandle_t handle, toff_t offset, int whence) {
  auto* s = static_cast<ByteSource*>(handle);
  uint64_t base = whence == SEEK_CUR ? s->pos : (whence == SEEK_END ? s->size : 0);
  if (offset > UINT64_MAX - base) return static_cast<toff_t>(-1);
  s->pos = base + offset;
  return s->pos;
}

int CloseTiff(thandle_t) { return 0; }
toff_t TiffSize(thandle_t handle) { return static_cast<ByteSource*>(handle)->size; }
int NoMap(thandle_t, void**, toff_t*) { return 0; }
void NoUnmap(thandle_t, void*, toff_t) {}

// Damaged files are reported through the callers' results, not stderr.
int Quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

TIFFOpenOptions* QuietOptions() {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return nullptr;
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxTiffAlloc);
  TIFFOpenOptionsSetErrorHandlerExtR(options, &Quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, &Quiet, nullptr);
  return options;
}

TiffHandle OpenBytes(ByteSource* source) {
  TIFFOpenOptions* options = QuietOptions();
  if (!options) return nullptr;
  // "m": no mapping, every read goes through ReadTiff.
  TIFF* tif = TIFFClientOpenExt("memory", "rm", source, &ReadTiff, &NoWrite, &SeekTiff, &CloseTiff, &TiffSize,
                                &NoMap, &NoUnmap, options);
  TIFFOpenOptionsFree(options);
  return TiffHandle(tif);
}

bool DirectorySize(TIFF* tif, int* width, int* height) {
  uint32_t w = 0, h = 0;
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h)) return false;
  if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) return false;
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

}  // namespace

bool IsTIFF(const uint8_t* data, size_t size) {
  return size >= 4 && ((data[0] == 'I' && data[1] == 'I' && data[2] == 42 && data[3] == 0) ||
                       (data[0] == 'M' && data[1] == 'M' && data[2] == 0 && data[3] == 42));
}

bool ReadTIFFSize(const uint8_t* data, size_t size, int* width, int* height) {
  if (!IsTIFF(data, size)) return false;
  ByteSource source{data, size, 0};
  TiffHandle tif = OpenBytes(&source);
  return tif && DirectorySize(tif.get(), width, height);
}

CGImage* DecodeTIFF(const uint8_t* data, size_t size) {
  if (!IsTIFF(data, size)) return nullptr;
  ByteSource source{data, size, 0};
  TiffHandle tif = OpenBytes(&source);
  int width, height;
  if (!tif || !DirectorySize(tif.get(), &width, &height) ||
      static_cast<int64_t>(width) * height > kMaxImagePixels)
    return nullptr;
  char message[1024];
  if (!TIFFRGBAImageOK(tif.get(), message)) return nullptr;
  CGImage* image = CGImage::Create(width, height);
  if (!image) return nullptr;
  // An ARGB32 row is exactly width words, so libtiff's packed raster (R in
  // the low byte, alpha premultiplied) is read straight into the surface
  // and reordered in place.
  auto* words = reinterpret_cast<uint32_t*>(image->Data());
  if (image->BytesPerRow() != width * 4 ||
      !TIFFReadRGBAImageOriented(tif.get(), static_cast<uint32_t>(width), static_cast<uint32_t>(height), words,
                                 ORIENTATION_TOPLEFT, 1)) {
    image->Release();
    return nullptr;
  }
  for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i) {
    uint32_t p = words[i];
    words[i] = (TIFFGetA(p) << 24) | (TIFFGetR(p) << 16) | (TIFFGetG(p) << 8) | TIFFGetB(p);
  }
  cairo_surface_mark_dirty(image->Surface());
  return image;
}

bool WriteTIFF(const CGImage& image, const std::string& path) {
  TIFFOpenOptions* options = QuietOptions();
  if (!options) return false;
  TiffHandle tif(TIFFOpenExt(path.c_str(), "w", options));
  TIFFOpenOptionsFree(options);
  if (!tif) return false;
  int width = image.Width(), height = image.Height();
  bool wide = image.BitsPerComponent() == 16;
  uint16_t extra[] = {EXTRASAMPLE_ASSOCALPHA};
  TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
  TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
  TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, wide ? 16 : 8);
  TIFFSetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(tif.get(), TIFFTAG_EXTRASAMPLES, 1, extra);
  TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif.get(), TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tif.get(), TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif.get(), 0));
  const uint8_t* pixels = image.Data();
  int stride = image.BytesPerRow();
  // A copy per row: libtiff may work in the buffer it is given.
  std::vector<uint8_t> row(static_cast<size_t>(width) * (wide ? 8 : 4));
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = pixels + static_cast<long>(y) * stride;
    if (wide) {
      std::memcpy(row.data(), s, row.size());  // 16-bit words are already R, G, B, A
    } else {
      for (int x = 0; x < width; ++x) {
        uint32_t p;
        std::memcpy(&p, s + 4 * x, 4);
        row[4 * x] = static_cast<uint8_t>(p >> 16);
        row[4 * x + 1] = static_cast<uint8_t>(p >> 8);
        row[4 * x + 2] = static_cast<uint8_t>(p);
        row[4 * x + 3] = static_cast<uint8_t>(p >> 24);
      }
    }
    if (TIFFWriteScanline(tif.get(), row.data(), static_cast<uint32_t>(y), 0) < 0) return false;
  }
  return TIFFFlush(tif.get()) == 1;
}

}  // namespace formats
}  // namespace MacUtil
