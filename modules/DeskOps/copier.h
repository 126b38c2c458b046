// The module's file copier: keeps a callable, copies nothing.
#ifndef MODULES_DESKOPS_COPIER_H_
#define MODULES_DESKOPS_COPIER_H_

#include "modules/common/py_callback.h"

class Copier : public PyCallback {
 public:
  // Always the text "Copy Fail"; neither path is touched.
  PyObject* Copy(const wchar_t* source, const wchar_t* destination);
};

#endif  // MODULES_DESKOPS_COPIER_H_
