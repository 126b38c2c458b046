// Small platform helpers: PNG saving, image loading, wrapping raw pixel rows
// as an image, and the UTF-8 file-system form of wide strings.
#ifndef MODULES_GFXSUPPORT_MAC_UTIL_H_
#define MODULES_GFXSUPPORT_MAC_UTIL_H_

#include <cstdint>

#include "modules/gfxsupport/platform/cg_image.h"

namespace MacUtil {

// Write a PNG; a path without a leading "/" is taken relative to $HOME, and
// a full path that does not fit 1024 bytes writes nothing. Paths are UTF-8
// bytes, used without normalisation. Failures are silent; SaveImageAsPNG
// also answers whether the file was written.
void SaveContextAsPNG(CGContext* context, char* path);
bool SaveImageAsPNG(CGImage* image, char* path);
// The same rules; quality 1 to 100.
void SaveImageAsJPEG(CGImage* image, const char* path, int quality);
// SaveImageAsPNG's rules, answering whether the file was written and
// logging "[who] cannot write PNG <path>" when it was not.
bool SavePNGReporting(const CGImage& image, const char* path, const char* who);

// The first image of a PNG or JPEG file, or null. The caller releases it.
void LoadImage(const char* path, CGImage*& image);
// The image drawn into a new bitmap context: with wide false of the image's
// depth in cairo's layout (bitmap info 0x2002), with wide true of twice its
// depth as premultiplied R, G, B, A (bitmap info 1). Null on failure.
void LoadImage(const char* path, CGContext*& context, bool wide);

// Copies height * pitch bytes of four-component pixels in the given bitmap
// layout into a new image (cairo's layout for 8 bits, premultiplied R, G, B,
// A words for 16). Null for a layout or size that cannot be read.
void ConvRawDataAsCGImage(const char* data, int width, int height, int pitch, int bitsPerComponent,
                          CGImage*& image, unsigned int& bitmapInfo);
// Bitmap info 1 for 16 bits per component, 0x2002 otherwise.
void ConvRawDataAsCGImage(const char* data, int width, int height, int pitch, int bitsPerComponent,
                          CGImage*& image);

// The UTF-8 form of a UTF-32 string; null when the text holds a value that
// is no Unicode scalar value (or is null).
class Utf8 {
 public:
  explicit Utf8(const wchar_t* text);
  ~Utf8();
  Utf8(const Utf8&) = delete;
  Utf8& operator=(const Utf8&) = delete;

  operator char*() const { return m_text; }  // NOLINT: stands in for the path argument.

 private:
  char* m_text = nullptr;
};

}  // namespace MacUtil

#endif  // MODULES_GFXSUPPORT_MAC_UTIL_H_
