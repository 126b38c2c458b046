#include "modules/common/binding/pointer_object.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "modules/common/binding/errors.h"
#include "vx_utility/stringencode.h"

namespace vxwrap {

namespace {

PointerObject* AsPointer(PyObject* o) { return reinterpret_cast<PointerObject*>(o); }

std::string ReprOf(PointerObject* p) {
  char addr[32];
  snprintf(addr, sizeof(addr), "%" PRIxPTR, reinterpret_cast<uintptr_t>(p->ptr));
  std::string text = std::string("<Swig Object of type '") + DisplayName(p->ty) + "' at 0x" + addr + ">";
  return text;
}

PyObject* PointerRepr(PyObject* self) {
  PyObject* text = PyUnicode_FromString(ReprOf(AsPointer(self)).c_str());
  PyObject* next = AsPointer(self)->next;
  if (!text || !next) return text;
  PyObject* tail = PyObject_Repr(next);
  if (!tail) {
    Py_DECREF(text);
    return nullptr;
  }
  PyObject* joined = PyUnicode_Concat(text, tail);
  Py_DECREF(text);
  Py_DECREF(tail);
  return joined;
}

// "_", the address's bytes in memory order as hex pairs, the mangled name.
PyObject* PointerStr(PyObject* self) {
  PointerObject* p = AsPointer(self);
  std::string text = "_" + vx_utility::hex_encode(reinterpret_cast<const char*>(&p->ptr), sizeof(p->ptr)) +
                     p->ty->name;
  return PyUnicode_FromString(text.c_str());
}

PyObject* PointerInt(PyObject* self) {
  return PyLong_FromVoidPtr(AsPointer(self)->ptr);
}

Py_hash_t PointerHash(PyObject* self) {
  Py_hash_t h = static_cast<Py_hash_t>(reinterpret_cast<uintptr_t>(AsPointer(self)->ptr) >> 3);
  return h == -1 ? -2 : h;
}

PyObject* PointerCompare(PyObject* a, PyObject* b, int op) {
  if (!IsPointerObject(a) || !IsPointerObject(b)) Py_RETURN_NOTIMPLEMENTED;
  uintptr_t x = reinterpret_cast<uintptr_t>(AsPointer(a)->ptr);
  uintptr_t y = reinterpret_cast<uintptr_t>(AsPointer(b)->ptr);
  Py_RETURN_RICHCOMPARE(x, y, op);
}

PyObject* PointerDisown(PyObject* self, PyObject*) {
  AsPointer(self)->own = 0;
  Py_RETURN_NONE;
}

PyObject* PointerAcquire(PyObject* self, PyObject*) {
  AsPointer(self)->own = 1;
  Py_RETURN_NONE;
}

PyObject* PointerOwn(PyObject* self, PyObject* args) {
  PyObject* value = nullptr;
  if (!PyArg_UnpackTuple(args, "own", 0, 1, &value)) return nullptr;
  PyObject* old = PyBool_FromLong(AsPointer(self)->own);
  if (value) {
    int truth = PyObject_IsTrue(value);
    if (truth < 0) {
      Py_DECREF(old);
      return nullptr;
    }
    AsPointer(self)->own = truth;
  }
  return old;
}

// Chains never loop: every walk along them would run forever. Linking
// |node| to |next| is refused when the chain of |next| already passes |node|.
bool RefuseLoop(PyObject* node, PyObject* next) {
  for (PyObject* o = next; o && IsPointerObject(o); o = AsPointer(o)->next) {
    if (o == node) {
      PyErr_SetString(PyExc_ValueError, "the 'this' chain would become a loop");
      return true;
    }
  }
  return false;
}

PyObject* PointerAppend(PyObject* self, PyObject* other) {
  if (!IsPointerObject(other)) {
    PyErr_SetString(PyExc_TypeError, "append needs a pointer object");
    return nullptr;
  }
  if (RefuseLoop(self, other)) return nullptr;
  Py_INCREF(other);
  Py_XSETREF(AsPointer(self)->next, other);
  Py_RETURN_NONE;
}

PyObject* PointerNext(PyObject* self, PyObject*) {
  PyObject* next = AsPointer(self)->next;
  if (!next) Py_RETURN_NONE;
  Py_INCREF(next);
  return next;
}

PyObject* PointerReprMethod(PyObject* self, PyObject*) { return PointerRepr(self); }

PyMethodDef g_pointer_methods[] = {
    {"disown", PointerDisown, METH_NOARGS, "releases ownership of the pointer"},
    {"acquire", PointerAcquire, METH_NOARGS, "aquires ownership of the pointer"},
    {"own", PointerOwn, METH_VARARGS, "returns/sets ownership of the pointer"},
    {"append", PointerAppend, METH_O, "appends another 'this' object"},
    {"next", PointerNext, METH_NOARGS, "returns the next 'this' object"},
    {"__repr__", PointerReprMethod, METH_NOARGS, "returns object representation"},
    {nullptr, nullptr, 0, nullptr},
};

// Destroys an owned native object. Runs as the finaliser, so the object is
// alive (and may be passed to Python) while the destroy function runs.
void PointerFinalize(PyObject* self) {
  PointerObject* p = AsPointer(self);
  if (!p->own || !p->ptr) return;
  PyObject *type, *value, *trace;
  PyErr_Fetch(&type, &value, &trace);
  ClassData* data = p->ty->clientdata;
  if (data && data->destroy) {
    PyObject* result = nullptr;
    if (!data->destroy_takes_tuple) {
      result = PyObject_CallOneArg(data->destroy, self);
    } else {
      PyObject* temp = NewPointerObj(p->ptr, p->ty, kPointerBare);
      if (temp) {
        result = PyObject_CallOneArg(data->destroy, temp);
        Py_DECREF(temp);
      }
    }
    if (!result) PyErr_WriteUnraisable(self);
    Py_XDECREF(result);
  } else if (p->value_free) {
    p->value_free(p->ptr);
  } else {
    PySys_WriteStdout("swig/python detected a memory leak of type '%s', no destructor found.\n",
                      DisplayName(p->ty));
  }
  p->own = 0;
  PyErr_Restore(type, value, trace);
}

void PointerDealloc(PyObject* self) {
  if (PyObject_CallFinalizerFromDealloc(self) < 0) return;  // resurrected
  PyTypeObject* type = Py_TYPE(self);
  Py_CLEAR(AsPointer(self)->next);
  type->tp_free(self);
  Py_DECREF(type);
}

bool StoreThis(PyObject* instance, PyObject* ptr_obj) {
  PyObject* dict = PyObject_GenericGetDict(instance, nullptr);
  if (!dict) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return false;
    PyErr_Clear();
    dict = PyObject_GetAttrString(instance, "__dict__");
    if (!dict) return false;
  }
  int rc = PyDict_Check(dict) ? PyDict_SetItemString(dict, "this", ptr_obj)
                              : PyMapping_SetItemString(dict, "this", ptr_obj);
  Py_DECREF(dict);
  return rc == 0;
}

// The "this" entry of an object's instance dictionary (a new reference), or
// null without an error when it has none. |has_dict| tells whether the
// object has an instance dictionary at all.
PyObject* ThisFromDict(PyObject* obj, bool* has_dict) {
  PyObject* dict = PyObject_GenericGetDict(obj, nullptr);
  *has_dict = dict != nullptr;
  if (!dict) {
    PyErr_Clear();
    return nullptr;
  }
  PyObject* found = PyDict_Check(dict) ? PyDict_GetItemString(dict, "this") : nullptr;
  Py_XINCREF(found);
  Py_DECREF(dict);
  if (!found) PyErr_Clear();
  return found;
}

}  // namespace

PyTypeObject* NewPointerType() {
  static PyType_Slot slots[] = {
      {Py_tp_dealloc, reinterpret_cast<void*>(PointerDealloc)},
      {Py_tp_finalize, reinterpret_cast<void*>(PointerFinalize)},
      {Py_tp_repr, reinterpret_cast<void*>(PointerRepr)},
      {Py_tp_str, reinterpret_cast<void*>(PointerStr)},
      {Py_tp_hash, reinterpret_cast<void*>(PointerHash)},
      {Py_tp_richcompare, reinterpret_cast<void*>(PointerCompare)},
      {Py_tp_methods, g_pointer_methods},
      {Py_nb_int, reinterpret_cast<void*>(PointerInt)},
      {Py_nb_index, reinterpret_cast<void*>(PointerInt)},
      {Py_tp_doc, const_cast<char*>("carries one native address")},
      {0, nullptr},
  };
  // Neither subclassed nor made from Python: only the runtime creates them.
  static PyType_Spec spec = {"builtins.PySwigObject", sizeof(PointerObject), 0,
                             Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, slots};
  return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
}

bool IsPointerObject(PyObject* obj) {
  PyTypeObject* shared = SharedPointerType();
  return shared && Py_TYPE(obj) == shared;
}

PyObject* NewPointerObj(void* ptr, TypeRecord* type, int flags) {
  if (!ptr) Py_RETURN_NONE;
  PyTypeObject* pointer_type = SharedPointerType();
  if (!pointer_type) {
    PyErr_SetString(PyExc_RuntimeError, "the module has not joined the shared type table");
    return nullptr;
  }
  PointerObject* p = PyObject_New(PointerObject, pointer_type);
  if (!p) return nullptr;
  p->ptr = ptr;
  p->ty = type;
  p->own = (flags & kPointerOwn) ? 1 : 0;
  p->next = nullptr;
  p->value_free = nullptr;
  PyObject* obj = reinterpret_cast<PyObject*>(p);
  ClassData* data = type->clientdata;
  if ((flags & kPointerBare) || !data) return obj;

  PyObject* instance = PyObject_Call(data->newfunc, data->newargs, nullptr);
  if (!instance || !StoreThis(instance, obj)) {
    Py_XDECREF(instance);
    // The native object is not ours to free on this path.
    p->own = 0;
    Py_DECREF(obj);
    return nullptr;
  }
  Py_DECREF(obj);
  return instance;
}

PyObject* NewValueHandle(void* ptr, TypeRecord* type, void (*value_free)(void*)) {
  PyObject* obj = NewPointerObj(ptr, type, kPointerOwn | kPointerBare);
  if (obj && obj != Py_None) AsPointer(obj)->value_free = value_free;
  return obj;
}

PyObject* FindThis(PyObject* obj) {
  Py_INCREF(obj);
  // Bounded, so a "this" that leads back to itself cannot loop forever.
  for (int depth = 0; depth < 64; ++depth) {
    if (IsPointerObject(obj)) return obj;
    PyObject* found = nullptr;
    if (PyWeakref_CheckProxy(obj)) {
      found = PyWeakref_GetObject(obj);
      if (!found) {
        PyErr_Clear();
        found = Py_None;
      }
      if (found == Py_None) {
        Py_DECREF(obj);
        Py_RETURN_NONE;
      }
      Py_INCREF(found);
    } else {
      bool has_dict = false;
      found = ThisFromDict(obj, &has_dict);
      if (!has_dict) {
        found = PyObject_GetAttrString(obj, "this");
        if (!found) PyErr_Clear();
      }
    }
    Py_DECREF(obj);
    if (!found) return nullptr;
    obj = found;
  }
  Py_DECREF(obj);
  return nullptr;
}

int ConvertPtr(PyObject* obj, void** out, TypeRecord* type, int flags) {
  if (obj == Py_None) {
    if (flags & kConvertNotNone) return kErrorType;
    *out = nullptr;
    return kOk;
  }
  PyObject* found = FindThis(obj);
  if (!found) return kErrorGeneral;
  if (found == Py_None) {
    Py_DECREF(found);
    *out = nullptr;
    return kOk;
  }
  int rc = kErrorGeneral;
  for (PyObject* o = found; o && IsPointerObject(o); o = AsPointer(o)->next) {
    PointerObject* p = AsPointer(o);
    void* address = nullptr;
    if (!type || p->ty == type || strcmp(p->ty->name, type->name) == 0) {
      address = p->ptr;
    } else if (CastEntry* cast = CastCheck(p->ty, type)) {
      address = cast->convert ? cast->convert(p->ptr) : p->ptr;
    } else {
      continue;
    }
    // Its destructor ran: the address is gone.
    if (!p->ptr) break;
    *out = address;
    if (flags & (kConvertDisown | kConvertDestroy)) p->own = 0;
    if (flags & kConvertDestroy) p->ptr = nullptr;
    rc = kOk;
    break;
  }
  Py_DECREF(found);
  return rc;
}

bool SetThis(PyObject* instance, PyObject* ptr_obj) {
  PyObject* found = FindThis(instance);
  if (found && found != Py_None) {
    PyObject* tail = found;
    while (AsPointer(tail)->next && IsPointerObject(AsPointer(tail)->next)) tail = AsPointer(tail)->next;
    if (RefuseLoop(tail, ptr_obj)) {
      Py_DECREF(found);
      return false;
    }
    Py_INCREF(ptr_obj);
    Py_XSETREF(AsPointer(tail)->next, ptr_obj);
    Py_DECREF(found);
    return true;
  }
  Py_XDECREF(found);
  return StoreThis(instance, ptr_obj);
}

}  // namespace vxwrap
