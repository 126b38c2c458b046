#include "modules/common/binding/entry_support.h"

#include <cstdio>

#include "modules/common/binding/convert.h"
#include "modules/common/binding/errors.h"
#include "modules/common/binding/pointer_object.h"

namespace vxwrap {

PyObject* RegisterEntry(PyObject* args, TypeRecord* type) {
  PyObject* klass;
  if (!UnpackTuple(args, "swigregister", 1, 1, &klass)) return nullptr;
  if (!RegisterClass(type, klass)) return nullptr;
  Py_RETURN_NONE;
}

PyObject* InitEntry(PyObject* args) {
  PyObject* objs[2];
  if (!UnpackTuple(args, "swiginit", 2, 2, objs)) return nullptr;
  if (!SetThis(objs[0], objs[1])) return nullptr;
  Py_RETURN_NONE;
}

bool InstallConstants(PyObject* module, const Constant* constants) {
  for (const Constant* c = constants; c->name; ++c) {
    PyObject* value = nullptr;
    switch (c->kind) {
      case Constant::kInt:
        value = From_long(c->int_value);
        break;
      case Constant::kUnsigned:
        value = From_unsigned(c->unsigned_value);
        break;
      case Constant::kDouble:
        value = From_double(c->double_value);
        break;
      case Constant::kString:
        value = From_charptr(c->string_value);
        break;
    }
    if (!value || PyModule_AddObject(module, c->name, value) < 0) {
      Py_XDECREF(value);
      return false;
    }
  }
  return true;
}

bool StillThere(PyObject* obj, void* address, TypeRecord* type, const char* entry) {
  void* now = nullptr;
  if (ConvertPtr(obj, &now, type, 0) == kOk && now == address) return true;
  std::fprintf(stderr, "%s: the object was deleted while the arguments were read; nothing done\n", entry);
  return false;
}

}  // namespace vxwrap
