// Writes the thumbnail JPEG of a video through the system's image type.
#ifndef MODULES_PYRECODE_THUMBNAIL_WRITER_H_
#define MODULES_PYRECODE_THUMBNAIL_WRITER_H_

#include <string>

namespace pyrecode {

// The picture at half the video's duration, at most 256 wide, as a JPEG at
// |jpegPath|. False (and |error| set) when nothing was written.
bool SaveThumbnail(const std::string& videoPath, const std::string& jpegPath, int* width,
                   int* height, std::string* error);

}  // namespace pyrecode

#endif  // MODULES_PYRECODE_THUMBNAIL_WRITER_H_
