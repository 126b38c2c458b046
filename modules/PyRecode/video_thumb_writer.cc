#include <cstring>
#include <string>

#include "modules/PyRecode/platform/media_source.h"
#include "modules/PyRecode/platform/video_thumb.h"
#include "modules/PyRecode/py_recode.h"
#include "modules/common/debug_print.h"
#include "modules/common/string_convert.h"
#include "modules/gfxsupport/platform/cg_image.h"
#include "modules/gfxsupport/platform/image_codecs.h"

namespace {

constexpr int kJpegQuality = 85;

bool WriteThumbnail(const pyrecode::BgraPicture& picture, const std::string& path) {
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

PyObject* SaveVideoThumb(const wchar_t* videoPath, const wchar_t* jpegPath) {
  int width = 0, height = 0;
  std::string video = convertWideCharStringToCppStdString(videoPath);
  std::string jpeg = convertWideCharStringToCppStdString(jpegPath);
  pyrecode::MediaSource source;
  pyrecode::BgraPicture picture;
  std::string error;
  if (source.Open(video, &error) && pyrecode::GrabThumbnail(source, &picture, &error)) {
    if (WriteThumbnail(picture, jpeg)) {
      width = picture.width;
      height = picture.height;
    } else {
      dprintf("[SaveVideoThumb] cannot write %s\n", jpeg.c_str());
    }
  } else {
    dprintf("[SaveVideoThumb] no picture from %s: %s\n", video.c_str(), error.c_str());
  }
  return Py_BuildValue("(ii)", width, height);
}
