#include "modules/common/binding/type_registry.h"

#include <cstring>
#include <string>
#include <unordered_map>

#include "modules/common/binding/pointer_object.h"

namespace vxwrap {
namespace {

const char kRegistryModule[] = "swig_runtime_data3";
const char kRegistryAttr[] = "type_pointer";
const char kCapsuleName[] = "vxwrap.type_table";

TypeTable* g_head = nullptr;
// A reference of this module's own, so the type outlives the registry for
// pointer objects that die during interpreter shutdown.
PyTypeObject* g_pointer_type = nullptr;

TypeRecord* FindInTable(const TypeTable* table, const char* name) {
  size_t lo = 0;
  size_t hi = table->size;
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    int c = strcmp(name, table->types[mid]->name);
    if (c == 0) return table->resolved[mid] ? table->resolved[mid] : table->types[mid];
    if (c < 0) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return nullptr;
}

// First record named |name| in the ring that starts at |head|.
TypeRecord* FindInRing(const TypeTable* head, const char* name) {
  TypeRecord* found = nullptr;
  const TypeTable* t = head;
  do {
    found = FindInTable(t, name);
    t = t->next;
  } while (!found && t != head);
  return found;
}

void ClearClassData(ClassData* data) {
  Py_CLEAR(data->klass);
  Py_CLEAR(data->newfunc);
  Py_CLEAR(data->newargs);
  Py_CLEAR(data->destroy);
}

void FreeClassData(ClassData* data) {
  ClearClassData(data);
  delete data;
}

// Runs when the interpreter drops the registry: the registrations' references
// go, and the registry's own reference of the pointer type; records that
// only borrowed a class forget it first.
void ReleaseRegistry(PyObject* capsule) {
  TypeTable* head = static_cast<TypeTable*>(PyCapsule_GetPointer(capsule, kCapsuleName));
  if (!head) {
    PyErr_Clear();
    return;
  }
  Py_XDECREF(static_cast<PyObject*>(PyCapsule_GetContext(capsule)));
  for (int pass = 0; pass < 2; ++pass) {
    TypeTable* t = head;
    do {
      for (size_t i = 0; i < t->size; ++i) {
        TypeRecord* r = t->types[i];
        if (!r->clientdata || r->owndata != (pass == 1)) continue;
        if (pass == 1) FreeClassData(r->clientdata);
        r->clientdata = nullptr;
        r->owndata = false;
      }
      t = t->next;
    } while (t && t != head);
  }
  if (g_head == head) g_head = nullptr;
}

// The ring's head and the pointer type (borrowed), or a null head.
TypeTable* ReadRegistry(PyTypeObject** pointer_type) {
  PyObject* module = PyImport_ImportModule(kRegistryModule);
  if (!module) {
    PyErr_Clear();
    return nullptr;
  }
  PyObject* capsule = PyObject_GetAttrString(module, kRegistryAttr);
  Py_DECREF(module);
  if (!capsule) {
    PyErr_Clear();
    return nullptr;
  }
  void* head = PyCapsule_GetPointer(capsule, kCapsuleName);
  if (head && pointer_type) *pointer_type = static_cast<PyTypeObject*>(PyCapsule_GetContext(capsule));
  Py_DECREF(capsule);
  if (!head) PyErr_Clear();
  return static_cast<TypeTable*>(head);
}

// The registry holds the ring and, as the capsule's context, the pointer
// type every module makes its pointer objects of.
bool CreateRegistry(TypeTable* table, PyTypeObject** pointer_type) {
  PyObject* module = PyImport_AddModule(kRegistryModule);  // borrowed
  if (!module) return false;
  PyTypeObject* type = NewPointerType();
  if (!type) return false;
  PyObject* capsule = PyCapsule_New(table, kCapsuleName, ReleaseRegistry);
  if (!capsule || PyCapsule_SetContext(capsule, type) < 0) {
    Py_XDECREF(capsule);
    Py_DECREF(type);
    return false;
  }
  if (PyModule_AddObject(module, kRegistryAttr, capsule) < 0) {
    Py_DECREF(capsule);
    return false;
  }
  table->next = table;
  *pointer_type = type;
  return true;
}

TypeRecord* ResolveLocal(const TypeTable* table, const TypeRecord* local) {
  for (size_t i = 0; i < table->size; ++i) {
    if (table->types[i] == local) return table->resolved[i];
  }
  return const_cast<TypeRecord*>(local);
}

bool ListNames(const TypeRecord* record, const char* name) {
  for (CastEntry* c = record->casts; c; c = c->next) {
    if (strcmp(c->type->name, name) == 0) return true;
  }
  return false;
}

bool SameIgnoringBlanks(const char* a, size_t alen, const char* b) {
  size_t i = 0;
  for (;;) {
    while (i < alen && a[i] == ' ') ++i;
    while (*b == ' ') ++b;
    if (i == alen || *b == '\0') return i == alen && *b == '\0';
    if (a[i] != *b) return false;
    ++i;
    ++b;
  }
}

bool DisplayMatches(const TypeRecord* record, const char* name) {
  const char* s = record->str;
  while (s) {
    const char* bar = strchr(s, '|');
    size_t len = bar ? static_cast<size_t>(bar - s) : strlen(s);
    if (SameIgnoringBlanks(s, len, name)) return true;
    s = bar ? bar + 1 : nullptr;
  }
  return false;
}

}  // namespace

bool JoinSharedTable(TypeTable* table) {
  PyTypeObject* pointer_type = g_pointer_type;
  TypeTable* head = g_head ? g_head : ReadRegistry(&pointer_type);
  if (!head) {
    if (!CreateRegistry(table, &pointer_type)) return false;
    head = table;
  } else {
    TypeTable* t = head;
    do {
      if (t == table) {
        // Joined by an earlier start-up that failed later on: the records
        // stay resolved as they were.
        g_head = head;
        return true;
      }
      t = t->next;
    } while (t && t != head);
  }
  if (!pointer_type) {
    PyErr_SetString(PyExc_RuntimeError, "the shared type table carries no pointer type");
    return false;
  }
  if (!g_pointer_type) {
    Py_INCREF(pointer_type);
    g_pointer_type = pointer_type;
  }
  g_head = head;

  for (size_t i = 0; i < table->size; ++i) {
    TypeRecord* found = head != table ? FindInRing(head, table->types[i]->name) : nullptr;
    TypeRecord* local = table->types[i];
    if (found && found != local) {
      if (local->clientdata && !found->clientdata) {
        found->clientdata = local->clientdata;
        found->owndata = local->owndata;
        local->owndata = false;
      }
      table->resolved[i] = found;
    } else {
      table->resolved[i] = local;
    }
  }
  // Casts name the subclass by its resolved record and join the resolved
  // record's list unless that subclass is listed already.
  for (size_t i = 0; i < table->size; ++i) {
    TypeRecord* target = table->resolved[i];
    for (CastEntry* c = table->casts[i]; c && c->type; ++c) {
      c->type = ResolveLocal(table, c->type);
      if (ListNames(target, c->type->name)) continue;
      c->prev = nullptr;
      c->next = target->casts;
      if (target->casts) target->casts->prev = c;
      target->casts = c;
    }
  }
  if (head != table) {
    table->next = head->next;
    head->next = table;
  }
  return true;
}

PyTypeObject* SharedPointerType() { return g_pointer_type; }

size_t SharedTableCount() {
  TypeTable* head = g_head ? g_head : ReadRegistry(nullptr);
  if (!head) return 0;
  size_t n = 0;
  TypeTable* t = head;
  do {
    ++n;
    t = t->next;
  } while (t && t != head);
  return n;
}

TypeRecord* TypeQuery(const char* name) {
  static std::unordered_map<std::string, TypeRecord*> cache;
  auto it = cache.find(name);
  if (it != cache.end()) return it->second;
  TypeTable* head = g_head;
  if (!head) return nullptr;
  TypeRecord* found = FindInRing(head, name);
  if (!found) {
    TypeTable* t = head;
    do {
      for (size_t i = 0; i < t->size && !found; ++i) {
        if (DisplayMatches(t->types[i], name)) found = t->resolved[i];
      }
      t = t->next;
    } while (!found && t != head);
  }
  if (found) cache.emplace(name, found);
  return found;
}

CastEntry* CastCheck(const TypeRecord* from, TypeRecord* to) {
  for (CastEntry* c = to->casts; c; c = c->next) {
    if (c->type != from && strcmp(c->type->name, from->name) != 0) continue;
    if (c != to->casts) {
      c->prev->next = c->next;
      if (c->next) c->next->prev = c->prev;
      c->prev = nullptr;
      c->next = to->casts;
      to->casts->prev = c;
      to->casts = c;
    }
    return c;
  }
  return nullptr;
}

const char* DisplayName(const TypeRecord* type) {
  const char* last = type->str;
  for (const char* s = type->str; *s; ++s) {
    if (*s == '|') last = s + 1;
  }
  return last;
}

bool RegisterClass(TypeRecord* type, PyObject* klass) {
  // Anything else would fail every later result of the type and leak its
  // native object.
  if (!PyType_Check(klass)) {
    PyErr_Format(PyExc_TypeError, "swigregister expected a class, got %s", Py_TYPE(klass)->tp_name);
    return false;
  }
  PyObject* newfunc = PyObject_GetAttrString(klass, "__new__");
  if (!newfunc) return false;
  PyObject* newargs = PyTuple_Pack(1, klass);
  if (!newargs) {
    Py_DECREF(newfunc);
    return false;
  }
  PyObject* destroy = PyObject_GetAttrString(klass, "__swig_destroy__");
  if (!destroy) PyErr_Clear();

  ClassData* data = (type->clientdata && type->owndata) ? type->clientdata : new ClassData{};
  ClearClassData(data);
  Py_INCREF(klass);
  data->klass = klass;
  data->newfunc = newfunc;
  data->newargs = newargs;
  data->destroy = destroy;
  data->destroy_takes_tuple =
      !(destroy && PyCFunction_Check(destroy) && (PyCFunction_GetFlags(destroy) & METH_O));
  type->clientdata = data;
  type->owndata = true;

  for (CastEntry* c = type->casts; c; c = c->next) {
    if (c->alias && !c->type->clientdata) {
      c->type->clientdata = data;
      c->type->owndata = false;
    }
  }
  return true;
}

}  // namespace vxwrap
