#include "vesk/image/image_library.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "modules/common/py_callback.h"
#include "modules/gfxsupport/kcritsec.h"
#include "modules/gfxsupport/mac_util.h"
#include "modules/gfxsupport/platform/image_codecs.h"
#include "modules/gfxsupport/platform/pixel_order.h"
#include "vesk/image/image_fit.h"

namespace {

// Serialises file loading and conversion across the texture loader and
// Python's threads.
KCritSec load_crit;

CGImage* DecodeFitted(const std::vector<uint8_t>& bytes, int maxWidth, int maxHeight) {
  CGImage* image = MacUtil::DecodeImage(bytes.data(), bytes.size(), true);
  if (!image) return nullptr;
  int width = image->Width(), height = image->Height();
  if (static_cast<int64_t>(width) * height == 0) {
    image->Release();
    return nullptr;
  }
  if (!vesk_image::FitSize(&width, &height, maxWidth, maxHeight)) return image;
  return vesk_image::RedrawTo(image, width, height);
}

CGImage* DecodeFile(const wchar_t* path, int maxWidth, int maxHeight) {
  if (!path) return nullptr;
  MacUtil::Utf8 utf8(path);
  std::vector<uint8_t> bytes;
  if (!vesk_image::ReadFileBytes(utf8, &bytes)) return nullptr;
  if (!MacUtil::IsImageType(bytes.data(), bytes.size())) return nullptr;
  return DecodeFitted(bytes, maxWidth, maxHeight);
}

// Packed rows of width x 4 bytes: premultiplied A, R, G, B.
std::vector<uint8_t> ArgbRows(CGImage* image) {
  CGImage* eight = image;
  if (image->BitsPerComponent() != 8) {
    CGContext* context = CGContext::Create(image->Width(), image->Height(), 8);
    if (!context) return {};
    context->DrawImage(*image);
    eight = context;
  }
  std::vector<uint8_t> rows(static_cast<size_t>(eight->Width()) * eight->Height() * 4);
  MacUtil::PixelLayout layout;
  MacUtil::PixelLayoutFromBitmapInfo(MacUtil::kBitmapBigPremultipliedFirst, &layout);
  MacUtil::ConvertFromCairo(eight->Data(), eight->BytesPerRow(), rows.data(), eight->Width() * 4, layout,
                            eight->Width(), eight->Height());
  if (eight != image) eight->Release();
  return rows;
}

PyObject* PixelTuple(CGImage* image) {
  if (!image) return Py_BuildValue("(Oiis)", Py_None, 0, 0, "");
  std::vector<uint8_t> rows;
  {
    PyAutoUnlock unlock;
    rows = ArgbRows(image);
  }
  int width = image->Width(), height = image->Height();
  PyObject* result = rows.empty() ? Py_BuildValue("(Oiis)", Py_None, 0, 0, "")
                                  : Py_BuildValue("(y#iis)", reinterpret_cast<const char*>(rows.data()),
                                                  static_cast<Py_ssize_t>(rows.size()), width, height, "ARGB");
  {
    PyAutoUnlock unlock;
    image->Release();
    std::vector<uint8_t>().swap(rows);
  }
  return result;
}

// The extension from the last "." (".jpg" without one), lower-cased.
std::string Extension(const char* path) {
  const char* dot = std::strrchr(path, '.');
  std::string ext = dot ? dot : ".jpg";
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

constexpr int kJpegQuality = 94;

}  // namespace

CGImage* LoadImageEx(const wchar_t* path, int maxWidth, int maxHeight, bool*, bool, int) {
  KAutoLock lock(load_crit);
  return DecodeFile(path, maxWidth, maxHeight);
}

CGImage* LoadImageFromString(const void* data, int size, int maxWidth, int maxHeight, void*, int) {
  if (!data || size <= 0) return nullptr;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  return DecodeFitted(std::vector<uint8_t>(bytes, bytes + size), maxWidth, maxHeight);
}

bool GetImageSize(const wchar_t* path, int32_t* width, int32_t* height) {
  if (!path || !width || !height) return false;
  MacUtil::Utf8 utf8(path);
  std::vector<uint8_t> bytes;
  if (!vesk_image::ReadFileBytes(utf8, &bytes)) return false;
  if (!MacUtil::IsImageType(bytes.data(), bytes.size())) {
    perror("[ERROR] GetImageSize: Unknown/Unsupported image format\n");
    return false;
  }
  int w = 0, h = 0;
  if (!MacUtil::ReadImageSize(bytes.data(), bytes.size(), &w, &h)) return false;
  // The sizes the decoder would refuse count as unreadable here too.
  if (w > MacUtil::kMaxImageSide || h > MacUtil::kMaxImageSide ||
      static_cast<int64_t>(w) * h > MacUtil::kMaxImagePixels)
    return false;
  *width = w;
  *height = h;
  return static_cast<int64_t>(w) * h != 0;
}

PyObject* GetImageSize(const wchar_t* path) {
  int32_t width = 0, height = 0;
  GetImageSize(path, &width, &height);
  return Py_BuildValue("ii", width, height);
}

PyObject* LoadImage(const wchar_t* path, int maxWidth, int maxHeight, int quality) {
  CGImage* image;
  {
    PyAutoUnlock unlock;
    image = LoadImageEx(path, maxWidth, maxHeight, nullptr, true, quality);
  }
  return PixelTuple(image);
}

PyObject* LoadImageFromFileStream(const void* data, int size, int maxWidth, int maxHeight, int spareInt) {
  CGImage* image;
  {
    PyAutoUnlock unlock;
    image = LoadImageFromString(data, size, maxWidth, maxHeight, nullptr, spareInt);
  }
  return PixelTuple(image);
}

PyObject* CreateRegionFromBitmap(const void* pixels, int size, int width, int height, const char* format,
                                 int threshold) {
  if (!pixels || size <= 0 || width <= 0 || height <= 0 || !format || std::strcmp(format, "ARGB") != 0 ||
      static_cast<int64_t>(size) < static_cast<int64_t>(width) * height * 4)
    Py_RETURN_NONE;
  const uint8_t* alpha = static_cast<const uint8_t*>(pixels) + 3;
  PyObject* list = PyList_New(0);
  if (!list) return nullptr;
  auto add = [list](long value) {
    PyObject* item = PyLong_FromLong(value);
    bool ok = item && PyList_Append(list, item) == 0;
    Py_XDECREF(item);
    return ok;
  };
  for (int y = 0; y < height; ++y) {
    int start = -1;
    for (int x = 0; x <= width; ++x) {
      int a = x < width ? alpha[4 * (static_cast<int64_t>(y) * width + x)] : 0;
      // The end of the row closes a run whatever the threshold.
      bool opaque = x < width && a >= threshold;
      if (opaque && start < 0) {
        start = x;
      } else if (!opaque && start >= 0) {
        if (!add(start) || !add(y) || !add(x) || !add(y + 1)) {
          Py_DECREF(list);
          return nullptr;
        }
        start = -1;
      }
    }
  }
  return list;
}

bool SavePNGImage(const wchar_t* path, const void* pixels, long byteCount, long width, long height,
                  long bytesPerRow) {
  if (!path || !pixels || width <= 0 || height <= 0 || width > MacUtil::kMaxImageSide ||
      height > MacUtil::kMaxImageSide || bytesPerRow < width * 4 || bytesPerRow > (1L << 30))
    return false;
  unsigned int bitmapInfo = byteCount / height == 4 ? MacUtil::kBitmapPremultipliedLast : 5;  // skip last
  CGImage* image = nullptr;
  MacUtil::ConvRawDataAsCGImage(static_cast<const char*>(pixels), static_cast<int>(width), static_cast<int>(height),
                                static_cast<int>(bytesPerRow), 8, image, bitmapInfo);
  if (!image) return false;
  MacUtil::Utf8 utf8(path);
  bool ok = MacUtil::SavePNGReporting(*image, utf8, "libveskimage");
  image->Release();
  return ok;
}

bool Transcode(const char* destination, const char* source, int maxSide) {
  PyAutoUnlock unlock;
  KAutoLock lock(load_crit);
  if (!destination || !source) return false;
  std::vector<uint8_t> bytes;
  if (!vesk_image::ReadFileBytes(source, &bytes) || !MacUtil::IsImageType(bytes.data(), bytes.size()))
    return false;
  CGImage* image = MacUtil::DecodeImage(bytes.data(), bytes.size(), true);
  if (!image) return false;
  int width = image->Width(), height = image->Height();
  if (vesk_image::FitLongestSide(&width, &height, maxSide)) image = vesk_image::RedrawTo(image, width, height);
  if (!image) return false;
  std::string ext = Extension(destination);
  bool ok;
  if (ext == ".png")
    ok = MacUtil::WritePNG(*image, destination);
  else if (ext == ".tif" || ext == ".tiff")
    ok = MacUtil::WriteTIFF(*image, destination);
  else
    ok = MacUtil::WriteJPEG(*image, destination, kJpegQuality);
  image->Release();
  return ok;
}

int LoadImageAsync(const wchar_t*, int, int) { return 0; }

int RegUserLoadFile(const wchar_t*, const char*, const char*) { return 1; }
