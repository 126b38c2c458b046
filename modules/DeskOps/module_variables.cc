// The module's "cvar" object: read-only module variables as attributes.
#include <cstring>

#include "modules/DeskOps/deskops_functions.h"

namespace {

// Flag bit of the open dialog that asks for several files.
constexpr unsigned long kAllowMultiSelect = 0x200;

PyObject* VariablesGetAttr(PyObject* self, PyObject* name) {
  const char* text = PyUnicode_Check(name) ? PyUnicode_AsUTF8(name) : nullptr;
  if (text && std::strcmp(text, "C_ALLOWMULTISELECT") == 0) return PyLong_FromUnsignedLong(kAllowMultiSelect);
  return PyObject_GenericGetAttr(self, name);
}

int VariablesSetAttr(PyObject*, PyObject* name, PyObject*) {
  const char* text = PyUnicode_Check(name) ? PyUnicode_AsUTF8(name) : nullptr;
  if (text && std::strcmp(text, "C_ALLOWMULTISELECT") == 0) {
    PyErr_SetString(PyExc_AttributeError, "Variable C_ALLOWMULTISELECT is read-only.");
  } else {
    PyErr_Format(PyExc_AttributeError, "Unknown C global variable '%s'", text ? text : "?");
  }
  return -1;
}

PyObject* VariablesRepr(PyObject*) { return PyUnicode_FromString("(C_ALLOWMULTISELECT)"); }

PyTypeObject* VariablesType() {
  static PyType_Slot slots[] = {
      {Py_tp_getattro, reinterpret_cast<void*>(VariablesGetAttr)},
      {Py_tp_setattro, reinterpret_cast<void*>(VariablesSetAttr)},
      {Py_tp_repr, reinterpret_cast<void*>(VariablesRepr)},
      {0, nullptr},
  };
  static PyType_Spec spec = {"_DeskOps.swigvarlink", sizeof(PyObject), 0, Py_TPFLAGS_DEFAULT, slots};
  return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
}

}  // namespace

bool InstallDeskOpsVariables(PyObject* module) {
  PyTypeObject* type = VariablesType();
  if (!type) return false;
  PyObject* cvar = PyType_GenericAlloc(type, 0);
  Py_DECREF(type);
  if (!cvar) return false;
  // The module keeps the object, which keeps its type.
  if (PyModule_AddObject(module, "cvar", cvar) == 0) return true;
  Py_DECREF(cvar);
  return false;
}
