#include <string>

#include "modules/PyRecode/py_recode.h"
#include "modules/PyRecode/thumbnail_writer.h"
#include "modules/common/debug_print.h"
#include "modules/common/string_convert.h"

PyObject* SaveVideoThumb(const wchar_t* videoPath, const wchar_t* jpegPath) {
  int width = 0, height = 0;
  std::string video = convertWideCharStringToCppStdString(videoPath);
  std::string error;
  if (!pyrecode::SaveThumbnail(video, convertWideCharStringToCppStdString(jpegPath), &width,
                               &height, &error)) {
    dprintf("[SaveVideoThumb] no thumbnail of %s: %s\n", video.c_str(), error.c_str());
    width = height = 0;
  }
  return Py_BuildValue("(ii)", width, height);
}
