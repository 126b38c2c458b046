// The picture of a video at half its duration, scaled to thumbnail size, as
// rows of B, G, R, A bytes (opaque; the image type's own order).
#ifndef MODULES_PYRECODE_PLATFORM_VIDEO_THUMB_H_
#define MODULES_PYRECODE_PLATFORM_VIDEO_THUMB_H_

#include <cstdint>
#include <string>
#include <vector>

#include "modules/PyRecode/platform/media_source.h"

namespace pyrecode {

struct BgraPicture {
  int width = 0;
  int height = 0;
  int stride = 0;
  std::vector<uint8_t> pixels;
};

// False (|error| set) without a video stream or a decodable picture.
bool GrabThumbnail(MediaSource& source, BgraPicture* picture, std::string* error);

}  // namespace pyrecode

#endif  // MODULES_PYRECODE_PLATFORM_VIDEO_THUMB_H_
