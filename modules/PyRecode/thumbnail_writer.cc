#include "modules/PyRecode/thumbnail_writer.h"

#include <cstring>

#include "modules/PyRecode/platform/media_source.h"
#include "modules/PyRecode/platform/video_thumb.h"
#include "modules/gfxsupport/platform/cg_image.h"
#include "modules/gfxsupport/platform/image_codecs.h"

namespace pyrecode {

namespace {

constexpr int kJpegQuality = 85;

bool WriteJpeg(const BgraPicture& picture, const std::string& path) {
  CGImage* image = CGImage::Create(picture.width, picture.height);
  if (!image) return false;
  cairo_surface_flush(image->Surface());
  for (int y = 0; y < picture.height; ++y)
    std::memcpy(image->Data() + static_cast<size_t>(y) * image->BytesPerRow(),
                picture.pixels.data() + static_cast<size_t>(y) * picture.stride,
                static_cast<size_t>(picture.width) * 4);
  cairo_surface_mark_dirty(image->Surface());
  bool written = MacUtil::WriteJPEG(*image, path, kJpegQuality);
  image->Release();
  return written;
}

}  // namespace

bool SaveThumbnail(const std::string& videoPath, const std::string& jpegPath, int* width,
                   int* height, std::string* error) {
  MediaSource source;
  BgraPicture picture;
  if (!source.Open(videoPath, error) || !GrabThumbnail(source, &picture, error)) return false;
  if (!WriteJpeg(picture, jpegPath)) {
    *error = "cannot write " + jpegPath;
    return false;
  }
  *width = picture.width;
  *height = picture.height;
  return true;
}

}  // namespace pyrecode
