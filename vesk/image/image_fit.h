// Decoding and fitting shared by the library's loaders.
#ifndef VESK_IMAGE_IMAGE_FIT_H_
#define VESK_IMAGE_IMAGE_FIT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "modules/gfxsupport/platform/cg_image.h"

namespace vesk_image {

// The whole file, or false when it cannot be read or exceeds the size any
// decodable image may have.
bool ReadFileBytes(const char* path, std::vector<uint8_t>* bytes);

// The size fitting maxWidth x maxHeight (width step first, then height);
// false when no step applied.
bool FitSize(int* width, int* height, int maxWidth, int maxHeight);
// The size whose longest side is at most maxSide; false when unchanged.
bool FitLongestSide(int* width, int* height, int maxSide);

// Takes over |image|: returns it when the size is its own, else a redrawn
// copy of that size of the same depth (null for a size that cannot be made).
CGImage* RedrawTo(CGImage* image, int width, int height);

}  // namespace vesk_image

#endif  // VESK_IMAGE_IMAGE_FIT_H_
