// A loaded picture that reports its size to Python.
#ifndef VESK_PICTURE_PY_BITMAP_H_
#define VESK_PICTURE_PY_BITMAP_H_

#include "modules/common/py_compat.h"

#include "modules/gfxsupport/platform/cg_image.h"

typedef wchar_t WCHAR;

class PyBitmap {
 public:
  PyBitmap() = default;
  virtual ~PyBitmap();
  PyBitmap(const PyBitmap&) = delete;
  PyBitmap& operator=(const PyBitmap&) = delete;

  void Close();
  // Replaces the held picture with the file's first image; false (and no
  // picture held) when the file cannot be read or decoded.
  bool Load(WCHAR* path);
  // (width, height), or None without a picture.
  PyObject* GetSize();

 private:
  CGImage* m_image = nullptr;
};

#endif  // VESK_PICTURE_PY_BITMAP_H_
