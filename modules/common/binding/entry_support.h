// Pieces every generated module shares: the class registration and instance
// initialisation entries, module constants and module start-up.
#ifndef MODULES_COMMON_BINDING_ENTRY_SUPPORT_H_
#define MODULES_COMMON_BINDING_ENTRY_SUPPORT_H_

#include "modules/common/binding/type_registry.h"
#include "modules/common/py_compat.h"

namespace vxwrap {

// <Class>_swigregister: (class,) makes the class the proxy of |type|.
PyObject* RegisterEntry(PyObject* args, TypeRecord* type);
// <Class>_swiginit: (instance, pointer object) attaches the pointer object.
PyObject* InitEntry(PyObject* args);

struct Constant {
  enum Kind { kInt, kUnsigned, kDouble, kString };
  const char* name;
  Kind kind;
  long long int_value;
  unsigned long long unsigned_value;
  double double_value;
  const char* string_value;
};

// Installs a table ended by an entry with a null name.
bool InstallConstants(PyObject* module, const Constant* constants);

// Whether |obj| still carries |address| once an entry's other arguments
// converted: their conversion ran Python code, which may have deleted the
// object. False with one line naming |entry|; never leaves a Python error.
bool StillThere(PyObject* obj, void* address, TypeRecord* type, const char* entry);

}  // namespace vxwrap

#endif  // MODULES_COMMON_BINDING_ENTRY_SUPPORT_H_
