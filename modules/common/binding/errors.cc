#include "modules/common/binding/errors.h"

#include <string>

namespace vxwrap {

PyObject* ExceptionFor(int code) {
  switch (code) {
    case kErrorGeneral:
    case kErrorType:
      return PyExc_TypeError;
    case kErrorIO:
      return PyExc_OSError;
    case kErrorIndex:
      return PyExc_IndexError;
    case kErrorDivision:
      return PyExc_ZeroDivisionError;
    case kErrorOverflow:
      return PyExc_OverflowError;
    case kErrorSyntax:
      return PyExc_SyntaxError;
    case kErrorValue:
    case kErrorNullReference:
      return PyExc_ValueError;
    case kErrorSystem:
      return PyExc_SystemError;
    case kErrorAttribute:
      return PyExc_AttributeError;
    case kErrorMemory:
      return PyExc_MemoryError;
    default:
      return PyExc_RuntimeError;
  }
}

PyObject* ArgError(int code, const char* entry, int argnum, const char* type) {
  PyErr_Format(ExceptionFor(code), "%sin method '%s', argument %d of type '%s'",
               code == kErrorNullReference ? "invalid null reference " : "", entry, argnum, type);
  return nullptr;
}

bool UnpackTuple(PyObject* args, const char* name, Py_ssize_t min, Py_ssize_t max, PyObject** objs) {
  Py_ssize_t n = PyTuple_GET_SIZE(args);
  if (n < min || n > max) {
    const char* bound = min == max ? "" : (n < min ? "at least " : "at most ");
    PyErr_Format(PyExc_TypeError, "%s expected %s%d arguments, got %d", name, bound,
                 static_cast<int>(n < min ? min : max), static_cast<int>(n));
    return false;
  }
  for (Py_ssize_t i = 0; i < n; ++i) objs[i] = PyTuple_GET_ITEM(args, i);
  for (Py_ssize_t i = n; i < max; ++i) objs[i] = nullptr;
  return true;
}

Py_ssize_t UnpackOverload(PyObject* args, Py_ssize_t max, PyObject** objs) {
  Py_ssize_t n = PyTuple_GET_SIZE(args);
  if (n > max) return -1;
  for (Py_ssize_t i = 0; i < n; ++i) objs[i] = PyTuple_GET_ITEM(args, i);
  return n;
}

PyObject* OverloadError(const char* entry, const char* const* prototypes) {
  std::string text = std::string("Wrong number of arguments for overloaded function '") + entry +
                     "'.\n  Possible C/C++ prototypes are:\n";
  for (const char* const* p = prototypes; *p; ++p) text += std::string("    ") + *p + "\n";
  PyErr_SetString(PyExc_NotImplementedError, text.c_str());
  return nullptr;
}

}  // namespace vxwrap
