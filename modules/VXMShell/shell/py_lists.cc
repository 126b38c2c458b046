/*
 * Checks Python arguments item by item and copies them into C++ vectors, so that they can be used
 * once the interpreter lock is released. The list readers share one path: IsList settles the type,
 * ListItems takes a snapshot, and the loop stops at the first item that does not convert, with the
 * Python error already set. The dictionary readers serve lists of records, one key per call.
 */
#include "modules/VXMShell/shell/py_lists.h"

namespace vxm {

namespace {

bool IsList(PyObject* list, const char* what, bool none_is_empty) {
  if (PyList_Check(list) || (none_is_empty && list == Py_None)) return true;
  PyErr_Format(PyExc_TypeError, "%s must be a list, not %.100s", what, Py_TYPE(list)->tp_name);
  return false;
}

// str gives its UTF-8 bytes, bytes its own; null for anything else.
const char* TextOf(PyObject* item) {
  if (PyUnicode_Check(item)) return PyUnicode_AsUTF8(item);
  if (PyBytes_Check(item)) return PyBytes_AS_STRING(item);
  return nullptr;
}

}  // namespace

bool IntListOf(PyObject* list, const char* what, bool none_is_empty, std::vector<int32_t>* out) {
  out->clear();
  if (!IsList(list, what, none_is_empty)) return false;
  // None gets here only when |none_is_empty| let it through IsList; it must stop here, as
  // ListItems needs a real list.
  if (list == Py_None) return true;
  const ListItems items(list);
  if (!items.ok()) return false;
  for (Py_ssize_t i = 0; i < items.size(); ++i) {
    PyObject* item = items.at(i);
    if (!PyLong_Check(item)) {
      PyErr_Format(PyExc_TypeError, "%s[%zd] must be an int, not %.100s", what, i, Py_TYPE(item)->tp_name);
      return false;
    }
    long value = PyLong_AsLong(item);
    // -1 is both a valid value and the error mark, so only a pending error tells them apart.
    if (value == -1 && PyErr_Occurred()) return false;
    // Only the low 32 bits are kept: 4294967297 (2^32 + 1) is stored as 1.
    out->push_back(static_cast<int32_t>(value));
  }
  return true;
}

bool TextListOf(PyObject* list, const char* what, bool none_is_empty, std::vector<std::string>* out) {
  out->clear();
  if (!IsList(list, what, none_is_empty)) return false;
  if (list == Py_None) return true;
  const ListItems items(list);
  if (!items.ok()) return false;
  for (Py_ssize_t i = 0; i < items.size(); ++i) {
    PyObject* item = items.at(i);
    const char* text = TextOf(item);
    if (!text) {
      // A str that cannot be encoded has already set its own error, which must not be replaced by
      // the TypeError.
      if (!PyErr_Occurred()) {
        PyErr_Format(PyExc_TypeError, "%s[%zd] must be a str, not %.100s", what, i, Py_TYPE(item)->tp_name);
      }
      return false;
    }
    out->emplace_back(text);
  }
  return true;
}

std::vector<char*> TextPointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size());
  // The pointers reach into |texts|, so it must outlive them and stay unchanged; an empty text
  // still gives a pointer to its NUL.
  for (std::string& text : texts) pointers.push_back(&text[0]);
  return pointers;
}

bool DictTextOf(PyObject* item, const char* key, const char** text) {
  if (!PyDict_Check(item)) {
    PyErr_Format(PyExc_TypeError, "list items must be dict, not %.100s", Py_TYPE(item)->tp_name);
    return false;
  }
  PyObject* value = PyDict_GetItemString(item, key);
  *text = "";
  if (!value || value == Py_None) return true;
  *text = TextOf(value);
  if (*text) return true;
  if (!PyErr_Occurred()) {
    PyErr_Format(PyExc_TypeError, "'%s' must be a str, not %.100s", key, Py_TYPE(value)->tp_name);
  }
  return false;
}

bool DictIntOf(PyObject* item, const char* key, int32_t* value) {
  if (!PyDict_Check(item)) {
    PyErr_Format(PyExc_TypeError, "list items must be dict, not %.100s", Py_TYPE(item)->tp_name);
    return false;
  }
  PyObject* number = PyDict_GetItemString(item, key);
  // Unlike in DictTextOf, a missing key is an error here.
  if (!number || !PyLong_Check(number)) {
    PyErr_Format(PyExc_TypeError, "'%s' must be an int", key);
    return false;
  }
  long read = PyLong_AsLong(number);
  if (read == -1 && PyErr_Occurred()) return false;
  *value = static_cast<int32_t>(read);
  return true;
}

}  // namespace vxm
