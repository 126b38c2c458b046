// PNG and JPEG reading and writing for the image type: PNG through cairo
// (8-bit) and libpng (16-bit), JPEG through libjpeg-turbo.
#ifndef MODULES_GFXSUPPORT_PLATFORM_IMAGE_CODECS_H_
#define MODULES_GFXSUPPORT_PLATFORM_IMAGE_CODECS_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "modules/gfxsupport/platform/cg_image.h"

namespace MacUtil {

constexpr int64_t kMaxImagePixels = int64_t{8192} * 8192;

// The first image of PNG or JPEG bytes; null for anything else, a damaged
// file or one of more than kMaxImagePixels pixels.
CGImage* DecodeImage(const uint8_t* data, size_t size);
// Width and height without decoding the pixels; false as DecodeImage fails.
bool ReadImageSize(const uint8_t* data, size_t size, int* width, int* height);

bool WritePNG(const CGImage& image, const std::string& path);
// quality 1 to 100.
bool WriteJPEG(const CGImage& image, const std::string& path, int quality);

}  // namespace MacUtil

#endif  // MODULES_GFXSUPPORT_PLATFORM_IMAGE_CODECS_H_
