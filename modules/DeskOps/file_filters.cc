#include "modules/DeskOps/file_filters.h"

namespace deskops {

namespace {

// The text up to its first NUL; text that cannot be UTF-8 reads as empty.
std::string Utf8Of(PyObject* text) {
  Py_ssize_t size = 0;
  const char* bytes = PyUnicode_AsUTF8AndSize(text, &size);
  if (!bytes) {
    PyErr_Clear();
    return std::string();
  }
  return std::string(bytes);
}

}  // namespace

std::vector<FilterPair> ReadFilterPairs(PyObject* filters, bool* odd, bool* empty) {
  std::vector<FilterPair> pairs;
  Py_ssize_t n = filters && PyList_Check(filters) ? PyList_GET_SIZE(filters) : 0;
  *odd = n % 2 != 0;
  *empty = n == 0;
  if (*odd) return pairs;
  for (Py_ssize_t i = 0; i + 1 < n; i += 2) {
    PyObject* description = PyList_GET_ITEM(filters, i);
    PyObject* patterns = PyList_GET_ITEM(filters, i + 1);
    if (!PyUnicode_Check(description) || !PyUnicode_Check(patterns)) continue;
    pairs.push_back({Utf8Of(description), Utf8Of(patterns)});
  }
  return pairs;
}

}  // namespace deskops
