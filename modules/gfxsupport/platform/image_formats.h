// The GIF and TIFF halves of image_codecs: giflib and libtiff over bytes in
// memory. Internal to the graphics support library.
#ifndef MODULES_GFXSUPPORT_PLATFORM_IMAGE_FORMATS_H_
#define MODULES_GFXSUPPORT_PLATFORM_IMAGE_FORMATS_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "modules/gfxsupport/platform/cg_image.h"

namespace MacUtil {
namespace formats {

bool IsGIF(const uint8_t* data, size_t size);
// The logical screen's size.
bool ReadGIFSize(const uint8_t* data, size_t size, int* width, int* height);
// The first frame on the logical screen; what it does not cover is
// transparent. Null for damaged bytes or a frame above kMaxImagePixels.
CGImage* DecodeGIF(const uint8_t* data, size_t size);

bool IsTIFF(const uint8_t* data, size_t size);
bool ReadTIFFSize(const uint8_t* data, size_t size, int* width, int* height);
// The first directory, 8 bits per component whatever the file's depth.
CGImage* DecodeTIFF(const uint8_t* data, size_t size);
// Premultiplied (associated) alpha, LZW; 16-bit images keep their depth.
bool WriteTIFF(const CGImage& image, const std::string& path);

}  // namespace formats
}  // namespace MacUtil

#endif  // MODULES_GFXSUPPORT_PLATFORM_IMAGE_FORMATS_H_
