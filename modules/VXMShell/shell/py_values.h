// Python values the shell builds from session data. Call with the
// interpreter lock held. Texts are decoded as UTF-8 with surrogateescape (the
// binding runtime's conversion), so a peer's malformed text never fails a
// call.
#ifndef MODULES_VXMSHELL_SHELL_PY_VALUES_H_
#define MODULES_VXMSHELL_SHELL_PY_VALUES_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "modules/common/py_compat.h"

namespace vxm {

// Exactly the |length| bytes at |data|, NULs included (null or a negative
// length: empty).
PyObject* TextOf(const char* data, int64_t length);
// A NUL-terminated text of at most |capacity| bytes; None for null.
PyObject* TextIn(const char* text, size_t capacity);
template <size_t N>
PyObject* TextIn(const char (&field)[N]) {
  return TextIn(field, N);
}
// Decimal text of an unsigned 64-bit value.
std::string DecimalOf(uint64_t value);

// Take over the reference to |item|; a null item (a failed build) is left
// out and its error cleared.
void AppendStolen(PyObject* list, PyObject* item);
void SetStolen(PyObject* dict, const char* key, PyObject* value);

}  // namespace vxm

#endif  // MODULES_VXMSHELL_SHELL_PY_VALUES_H_
