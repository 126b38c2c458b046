// The pointer object: a Python object carrying one native address, its type
// record, an ownership flag and a link to a next pointer object.
#ifndef MODULES_COMMON_BINDING_POINTER_OBJECT_H_
#define MODULES_COMMON_BINDING_POINTER_OBJECT_H_

#include "modules/common/binding/type_registry.h"
#include "modules/common/py_compat.h"

namespace vxwrap {

// Every module builds this same layout, and all make their pointer objects
// of one type, which the first module creates and the shared type table
// hands to the others.
struct PointerObject {
  PyObject_HEAD
  void* ptr;
  TypeRecord* ty;
  int own;
  PyObject* next;
  // Frees a value handle's heap copy when no destroy function is registered.
  void (*value_free)(void*);
};


enum PointerFlags {
  kPointerOwn = 1,
  // A constructor result: a bare pointer object even when a class is
  // registered for the type.
  kPointerBare = 2,
};

enum ConvertFlags {
  kConvertDisown = 1,
  // None is refused with a type error instead of giving null.
  kConvertNotNone = 2,
  // A destructor entry: the pointer object gives up ownership and its
  // address, so a second destructor call or a later use is refused.
  kConvertDestroy = 4,
};

// A new reference of a new pointer-object type ("PySwigObject"); the shared
// type table makes the one the process uses.
PyTypeObject* NewPointerType();

// True only for objects of the process's pointer type, never for another
// type that merely bears its name.
bool IsPointerObject(PyObject* obj);

// A new pointer object for |ptr|, or an instance of the registered class
// carrying one; None for a null address. Null with a Python error on failure.
PyObject* NewPointerObj(void* ptr, TypeRecord* type, int flags);
template <typename T>
PyObject* NewPointerObj(T* ptr, TypeRecord* type, int flags) {
  return NewPointerObj(const_cast<void*>(static_cast<const void*>(ptr)), type, flags);
}
// An owned pointer object for a heap copy that |value_free| releases.
PyObject* NewValueHandle(void* ptr, TypeRecord* type, void (*value_free)(void*));

// The pointer object |obj| carries through "this" (a new reference), Py_None
// (new reference) for a dead weak proxy, or null without an error set.
PyObject* FindThis(PyObject* obj);

// Fills |out| with the address of the first pointer object of |obj|'s chain
// whose type is |type| or casts to it; a null |type| takes any. None gives
// null; a pointer object whose destructor ran is refused. Returns 0 or a
// negative error code; never leaves a Python error.
int ConvertPtr(PyObject* obj, void** out, TypeRecord* type, int flags);

// Stores |ptr_obj| as the instance's "this", or appends it to the chain of
// the pointer object the instance already carries.
bool SetThis(PyObject* instance, PyObject* ptr_obj);

}  // namespace vxwrap

#endif  // MODULES_COMMON_BINDING_POINTER_OBJECT_H_
