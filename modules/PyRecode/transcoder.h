// The transcoder interface the Python class drives, and the source's
// properties it reports.
#ifndef MODULES_PYRECODE_TRANSCODER_H_
#define MODULES_PYRECODE_TRANSCODER_H_

#include "modules/PyRecode/media_info.h"
#include "modules/common/py_compat.h"

namespace pyrecode {

// Module-local: the reference counting does nothing.
class IUnknown {
 public:
  virtual long AddRef() = 0;
  virtual long Release() = 0;
};

class ITranscoder : public IUnknown {
 public:
  virtual bool OpenFile(const wchar_t* path) = 0;
  virtual bool EncodeFile(const wchar_t* path) = 0;
  virtual void SetMaxSize(int width) = 0;
  virtual void Stop() = 0;
  virtual const MediaInfo& GetMediaInfo() = 0;
  virtual void SetCallback(PyObject* callable) = 0;
};

}  // namespace pyrecode

#endif  // MODULES_PYRECODE_TRANSCODER_H_
