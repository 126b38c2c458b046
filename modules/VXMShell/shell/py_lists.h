// Python lists and dictionaries the commands take, read into native arrays.
// Call with the interpreter lock held. Each reader returns false with a
// TypeError set (or the conversion's own error) for anything else.
#ifndef MODULES_VXMSHELL_SHELL_PY_LISTS_H_
#define MODULES_VXMSHELL_SHELL_PY_LISTS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "modules/common/py_compat.h"

namespace vxm {

// The items of a list as they were when it was taken, each held by a
// reference of its own: Python code run while they are read (a __float__,
// a key's __eq__) may change or empty the list without freeing them.
class ListItems {
 public:
  // |list| must be a list.
  explicit ListItems(PyObject* list) : m_items(PyList_AsTuple(list)) {}
  ~ListItems() { Py_XDECREF(m_items); }
  ListItems(const ListItems&) = delete;
  ListItems& operator=(const ListItems&) = delete;

  // False (with the error set) when the copy could not be made.
  bool ok() const { return m_items != nullptr; }
  Py_ssize_t size() const { return m_items ? PyTuple_GET_SIZE(m_items) : 0; }
  PyObject* at(Py_ssize_t i) const { return PyTuple_GET_ITEM(m_items, i); }

 private:
  PyObject* m_items;
};

// A list of ints, each cut to 32 bits; None gives an empty list when
// |none_is_empty|.
bool IntListOf(PyObject* list, const char* what, bool none_is_empty, std::vector<int32_t>* out);
// A list of str or bytes, copied: the texts stay valid after the lock is
// released, whatever Python does to the list.
bool TextListOf(PyObject* list, const char* what, bool none_is_empty, std::vector<std::string>* out);
// Pointers to |texts| for the session's char* arrays.
std::vector<char*> TextPointers(std::vector<std::string>& texts);
// The text under |key| of the dictionary |item|: a missing key or None gives
// "", anything but str or bytes fails. The text belongs to the dictionary:
// copy it before anything else can run Python code.
bool DictTextOf(PyObject* item, const char* key, const char** text);
bool DictIntOf(PyObject* item, const char* key, int32_t* value);

}  // namespace vxm

#endif  // MODULES_VXMSHELL_SHELL_PY_LISTS_H_
