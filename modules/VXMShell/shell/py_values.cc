/*
 * Turns C strings and buffers into Python text and puts new objects into containers without
 * leaking their references.
 */
#include "modules/VXMShell/shell/py_values.h"

#include <cstring>

#include "modules/common/binding/convert.h"

namespace vxm {

PyObject* TextOf(const char* data, int64_t length) {
  if (!data || length < 0) length = 0;
  return PyUnicode_DecodeUTF8(data ? data : "", static_cast<Py_ssize_t>(length), "surrogateescape");
}

PyObject* TextIn(const char* text, size_t capacity) {
  if (!text) Py_RETURN_NONE;
  // strnlen stops at |capacity|, so a field filled to its last byte without a NUL is not read past
  // its end.
  return vxwrap::From_chararray(text, strnlen(text, capacity));
}

std::string DecimalOf(uint64_t value) { return std::to_string(value); }

void AppendStolen(PyObject* list, PyObject* item) {
  if (!item) {
    PyErr_Clear();
    return;
  }
  PyList_Append(list, item);
  // PyList_Append took a reference of its own; the one handed in is given up here.
  Py_DECREF(item);
}

void SetStolen(PyObject* dict, const char* key, PyObject* value) {
  if (!value) {
    PyErr_Clear();
    return;
  }
  PyDict_SetItemString(dict, key, value);
  Py_DECREF(value);
}

}  // namespace vxm
