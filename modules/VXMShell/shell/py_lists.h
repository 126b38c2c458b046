// Python lists and dictionaries the commands take, read into native arrays.
// Call with the interpreter lock held. Each reader returns false with a
// TypeError set (or the conversion's own error) for anything else.
#ifndef MODULES_VXMSHELL_SHELL_PY_LISTS_H_
#define MODULES_VXMSHELL_SHELL_PY_LISTS_H_

#include <cstdint>
#include <vector>

#include "modules/common/py_compat.h"

namespace vxm {

// A list of ints, each cut to 32 bits; None gives an empty list when
// |none_is_empty|.
bool IntListOf(PyObject* list, const char* what, bool none_is_empty, std::vector<int32_t>* out);
// A list of str or bytes; the pointers stay valid while the list's items do.
bool TextListOf(PyObject* list, const char* what, bool none_is_empty, std::vector<const char*>* out);
// The text under |key| of the dictionary |item|: a missing key or None gives
// "", anything but str or bytes fails.
bool DictTextOf(PyObject* item, const char* key, const char** text);
bool DictIntOf(PyObject* item, const char* key, int32_t* value);

}  // namespace vxm

#endif  // MODULES_VXMSHELL_SHELL_PY_LISTS_H_
