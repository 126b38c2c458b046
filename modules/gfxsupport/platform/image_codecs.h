// Image file reading and writing for the image type: PNG through cairo
// (8-bit) and libpng (16-bit), JPEG through libjpeg-turbo, GIF through
// giflib (reading only) and TIFF through libtiff.
#ifndef MODULES_GFXSUPPORT_PLATFORM_IMAGE_CODECS_H_
#define MODULES_GFXSUPPORT_PLATFORM_IMAGE_CODECS_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "modules/gfxsupport/platform/cg_image.h"

namespace MacUtil {

constexpr int64_t kMaxImagePixels = int64_t{8192} * 8192;
constexpr int kMaxImageSide = 32767;

// Whether the bytes start like a PNG, JPEG, GIF or TIFF file.
bool IsImageType(const uint8_t* data, size_t size);
// The first image of PNG, JPEG, GIF or TIFF bytes; null for anything else, a
// damaged file, a side above kMaxImageSide or more than kMaxImagePixels
// pixels (refused from the header, before the pixels are allocated). Images
// have 8 bits per component, but with keepDepth a 16-bit PNG keeps its 16.
CGImage* DecodeImage(const uint8_t* data, size_t size, bool keepDepth = false);
// Width and height without decoding the pixels; false as DecodeImage fails.
bool ReadImageSize(const uint8_t* data, size_t size, int* width, int* height);

bool WritePNG(const CGImage& image, const std::string& path);
// quality 1 to 100.
bool WriteJPEG(const CGImage& image, const std::string& path, int quality);
// RGBA with premultiplied alpha, LZW compressed, of the image's depth.
bool WriteTIFF(const CGImage& image, const std::string& path);

}  // namespace MacUtil

#endif  // MODULES_GFXSUPPORT_PLATFORM_IMAGE_CODECS_H_
