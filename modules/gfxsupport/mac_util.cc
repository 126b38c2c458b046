#include "modules/gfxsupport/mac_util.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "modules/common/debug_print.h"
#include "modules/common/string_convert.h"
#include "modules/gfxsupport/platform/image_codecs.h"
#include "modules/gfxsupport/platform/pixel_order.h"

namespace MacUtil {
namespace {

constexpr size_t kMaxPath = 1024;

// The full path of a saved file, or false when it does not fit.
bool ResolveSavePath(const char* path, std::string* out) {
  if (!path) return false;
  std::string full;
  if (path[0] == '/') {
    full = path;
  } else {
    const char* home = std::getenv("HOME");
    full = std::string(home ? home : "(null)") + "/" + path;
  }
  if (full.size() >= kMaxPath) return false;
  *out = std::move(full);
  return true;
}

// Larger files are no picture this system draws.
constexpr off_t kMaxImageFileBytes = off_t{1} << 30;

bool ReadFile(const char* path, std::vector<uint8_t>* bytes) {
  if (!path) return false;
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  struct stat st;
  bool ok = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxImageFileBytes;
  if (ok) {
    bytes->resize(static_cast<size_t>(st.st_size));
    ok = std::fread(bytes->data(), 1, bytes->size(), f) == bytes->size();
  }
  std::fclose(f);
  return ok;
}

}  // namespace

void SaveContextAsPNG(CGContext* context, char* path) { SaveImageAsPNG(context, path); }

bool SaveImageAsPNG(CGImage* image, char* path) {
  std::string full;
  if (!image || !ResolveSavePath(path, &full)) return false;
  return WritePNG(*image, full);
}

bool SavePNGReporting(const CGImage& image, const char* path, const char* who) {
  if (!path) return false;
  std::string full;
  if (ResolveSavePath(path, &full) && WritePNG(image, full)) return true;
  dprintf("[%s] cannot write PNG %s", who ? who : "MacUtil", full.empty() ? path : full.c_str());
  return false;
}

void SaveImageAsJPEG(CGImage* image, const char* path, int quality) {
  std::string full;
  if (!image || !ResolveSavePath(path, &full)) return;
  WriteJPEG(*image, full, quality);
}

void LoadImage(const char* path, CGImage*& image) {
  image = nullptr;
  std::vector<uint8_t> bytes;
  if (!ReadFile(path, &bytes)) return;
  image = DecodeImage(bytes.data(), bytes.size());
}

void LoadImage(const char* path, CGContext*& context, bool wide) {
  context = nullptr;
  CGImage* image = nullptr;
  LoadImage(path, image);
  if (!image) return;
  int depth = wide ? image->BitsPerComponent() * 2 : image->BitsPerComponent();
  context = CGContext::Create(image->Width(), image->Height(), depth);
  if (context) context->DrawImage(*image);
  image->Release();
}

void ConvRawDataAsCGImage(const char* data, int width, int height, int pitch, int bitsPerComponent,
                          CGImage*& image, unsigned int& bitmapInfo) {
  image = nullptr;
  if (!data || width <= 0 || height <= 0) return;
  const uint8_t* src = reinterpret_cast<const uint8_t*>(data);
  if (bitsPerComponent == 16) {
    // Only the wide layout the helpers make: premultiplied R, G, B, A words.
    if (bitmapInfo != kBitmapPremultipliedLast || pitch < width * 8) return;
    CGImage* wide = CGImage::Create(width, height, 16);
    if (!wide) return;
    for (int y = 0; y < height; ++y) {
      std::memcpy(wide->Data() + static_cast<size_t>(y) * width * 8, src + static_cast<long>(y) * pitch,
                  static_cast<size_t>(width) * 8);
    }
    wide->SyncSurface();
    image = wide;
    return;
  }
  PixelLayout layout;
  if (bitsPerComponent != 8 || pitch < width * 4 || !PixelLayoutFromBitmapInfo(bitmapInfo, &layout)) return;
  CGImage* out = CGImage::Create(width, height);
  if (!out) return;
  ConvertToCairo(src, pitch, layout, out->Data(), out->BytesPerRow(), width, height);
  cairo_surface_mark_dirty(out->Surface());
  image = out;
}

void ConvRawDataAsCGImage(const char* data, int width, int height, int pitch, int bitsPerComponent,
                          CGImage*& image) {
  unsigned int info = bitsPerComponent == 16 ? kBitmapPremultipliedLast : kBitmapLittlePremultipliedFirst;
  ConvRawDataAsCGImage(data, width, height, pitch, bitsPerComponent, image, info);
}

Utf8::Utf8(const wchar_t* text) {
  if (!text) return;
  PlatformString s = convertWideCharStringToNSString(text);
  if (s.IsNil()) return;
  std::string utf8 = s.UTF8();
  m_text = new char[utf8.size() + 1];
  std::memcpy(m_text, utf8.c_str(), utf8.size() + 1);
}

Utf8::~Utf8() { delete[] m_text; }

}  // namespace MacUtil
