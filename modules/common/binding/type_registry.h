// Type records of the binding layer and the process-wide ring of the
// modules' type tables that lets every module see one record per type.
#ifndef MODULES_COMMON_BINDING_TYPE_REGISTRY_H_
#define MODULES_COMMON_BINDING_TYPE_REGISTRY_H_

#include <cstddef>

#include "modules/common/py_compat.h"

namespace vxwrap {

struct TypeRecord;

// Converts an address of the accepted type to one of the expecting type.
typedef void* (*CastFunc)(void* ptr);

// "A pointer of |type| is accepted where the owning record's type is
// expected." A null |convert| keeps the address. An alias is the same type
// under another name; it shares the registered class, a subclass never does.
struct CastEntry {
  TypeRecord* type;
  CastFunc convert;
  bool alias;
  CastEntry* next;
  CastEntry* prev;
};

// The Python class registered for a type, looked up once at registration.
struct ClassData {
  PyObject* klass;
  PyObject* newfunc;         // the class's __new__
  PyObject* newargs;         // (klass,)
  PyObject* destroy;         // __swig_destroy__ or null
  bool destroy_takes_tuple;  // false: a one-argument built-in, called with the object
};

struct TypeRecord {
  const char* name;  // mangled, "_p_Widget"; the key
  const char* str;   // display alternatives, "void *|HWND"; the last is shown
  CastEntry* casts;
  ClassData* clientdata;
  bool owndata;
};

// One module's table. |types| is sorted by mangled name; |casts[i]| is the
// array of cast entries of |types[i]| ended by an entry with a null type;
// |resolved[i]| is the record that stands for |types[i]| in the process.
struct TypeTable {
  TypeTable* next;
  TypeRecord** types;
  CastEntry** casts;
  TypeRecord** resolved;
  size_t size;
};

// Joins |table| to the shared ring (creating it, and the process's pointer
// type, when this is the first module) and resolves its records. Returns
// false with a Python error set.
bool JoinSharedTable(TypeTable* table);

// The one pointer-object type of the process, shared through the ring;
// null before this module joined it.
PyTypeObject* SharedPointerType();

// Number of module tables in the shared ring (0 when there is none).
size_t SharedTableCount();

// Finds a record by mangled name, then by display alternative (blanks
// ignored). Cached per name. Null when unknown.
TypeRecord* TypeQuery(const char* name);

// The cast entry under which a pointer of type |from| is accepted for |to|,
// moved to the front of |to|'s list; null when none.
CastEntry* CastCheck(const TypeRecord* from, TypeRecord* to);

// Display name: the last alternative of the display string.
const char* DisplayName(const TypeRecord* type);

// Makes |klass| the registered class of |type|, and of each alias of it
// that has none yet. Registering again replaces the class.
bool RegisterClass(TypeRecord* type, PyObject* klass);

}  // namespace vxwrap

#endif  // MODULES_COMMON_BINDING_TYPE_REGISTRY_H_
