// Error codes of the conversions and the exact texts the entries raise.
#ifndef MODULES_COMMON_BINDING_ERRORS_H_
#define MODULES_COMMON_BINDING_ERRORS_H_

#include "modules/common/py_compat.h"

namespace vxwrap {

enum ErrorCode {
  kOk = 0,
  kErrorGeneral = -1,   // TypeError
  kErrorIO = -2,        // OSError
  kErrorRuntime = -3,   // RuntimeError
  kErrorIndex = -4,     // IndexError
  kErrorType = -5,      // TypeError
  kErrorDivision = -6,  // ZeroDivisionError
  kErrorOverflow = -7,  // OverflowError
  kErrorSyntax = -8,    // SyntaxError
  kErrorValue = -9,     // ValueError
  kErrorSystem = -10,   // SystemError
  kErrorAttribute = -11,
  kErrorMemory = -12,
  // None for a reference or a by-value parameter: ValueError with the
  // "invalid null reference " prefix.
  kErrorNullReference = -13,
};

PyObject* ExceptionFor(int code);

// Raises "in method '<entry>', argument <n> of type '<type>'" with the
// exception of |code|; returns null for the entry to return.
PyObject* ArgError(int code, const char* entry, int argnum, const char* type);

// Raises TypeError "<name> expected <at least |at most |>N arguments, got M"
// unless |args| holds between |min| and |max| items; fills |objs|.
bool UnpackTuple(PyObject* args, const char* name, Py_ssize_t min, Py_ssize_t max, PyObject** objs);

// Fills |objs| with up to |max| items and returns the count, or -1 (no
// error set) when there are more.
Py_ssize_t UnpackOverload(PyObject* args, Py_ssize_t max, PyObject** objs);

// NotImplementedError with the prototype list, one "    proto\n" per line.
PyObject* OverloadError(const char* entry, const char* const* prototypes);

}  // namespace vxwrap

#endif  // MODULES_COMMON_BINDING_ERRORS_H_
