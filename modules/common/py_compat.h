// The one way every module includes the interpreter's C API, with the
// few 2.x spellings the modules still use mapped onto the 3.x calls.
#ifndef MODULES_COMMON_PY_COMPAT_H_
#define MODULES_COMMON_PY_COMPAT_H_

#define PY_SSIZE_T_CLEAN
#include <Python.h>

// One integer type: "int" calls are the 3.x long calls.
inline PyObject* PyInt_FromLong(long v) { return PyLong_FromLong(v); }
inline long PyInt_AsLong(PyObject* o) { return PyLong_AsLong(o); }
inline bool PyInt_Check(PyObject* o) { return PyLong_Check(o); }

// Text results are str; a "string" read from Python is its UTF-8 bytes
// (str) or its own bytes (bytes). Null when the object is neither.
inline PyObject* PyString_FromString(const char* s) { return PyUnicode_FromString(s); }
inline PyObject* PyString_FromStringAndSize(const char* s, Py_ssize_t n) {
  return PyUnicode_FromStringAndSize(s, n);
}
inline bool PyString_Check(PyObject* o) { return PyUnicode_Check(o) || PyBytes_Check(o); }
inline const char* PyString_AsString(PyObject* o) {
  if (PyBytes_Check(o)) return PyBytes_AS_STRING(o);
  if (PyUnicode_Check(o)) return PyUnicode_AsUTF8(o);
  PyErr_SetString(PyExc_TypeError, "expected str or bytes");
  return nullptr;
}

#endif  // MODULES_COMMON_PY_COMPAT_H_
