// What the module "_PyRecode" wraps: the class PyRecode over the transcoder,
// and the thumbnail writer.
#ifndef MODULES_PYRECODE_PY_RECODE_H_
#define MODULES_PYRECODE_PY_RECODE_H_

#include <memory>

#include "modules/PyRecode/avf_transcoder.h"
#include "modules/common/py_compat.h"

class PyRecode {
 public:
  PyRecode();
  ~PyRecode();
  PyRecode(const PyRecode&) = delete;
  PyRecode& operator=(const PyRecode&) = delete;

  bool OpenFile(const wchar_t* path);
  bool EncodeFile(const wchar_t* path);
  void SetCallback(PyObject* callable);
  void SetMaxSize(int width);
  void Stop();
  // A new dictionary of the source's properties.
  PyObject* GetMediaInfo();

 private:
  std::unique_ptr<pyrecode::AVFTranscoder> m_transcoder;
};

// Writes a JPEG of the picture at half the video's duration, at most 256
// wide; a new tuple (width, height), (0, 0) when nothing was written.
PyObject* SaveVideoThumb(const wchar_t* videoPath, const wchar_t* jpegPath);

// Module start-up: FFmpeg's own console lines limited to errors.
bool InitPyRecode(PyObject* module);

#endif  // MODULES_PYRECODE_PY_RECODE_H_
