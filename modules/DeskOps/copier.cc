#include "modules/DeskOps/copier.h"

PyObject* Copier::Copy(const wchar_t*, const wchar_t*) { return PyUnicode_FromString("Copy Fail"); }
