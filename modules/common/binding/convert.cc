#include "modules/common/binding/convert.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_set>

namespace vxwrap {
namespace {

// The integer's value when it fits a C long ("int" rules apply).
bool FitsLong(PyObject* obj, long* value) {
  int overflow = 0;
  *value = PyLong_AsLongAndOverflow(obj, &overflow);
  if (overflow != 0 || (*value == -1 && PyErr_Occurred())) {
    PyErr_Clear();
    return false;
  }
  return true;
}

// Unsigned conversion shared by every unsigned type: a negative "int" is out
// of range, a negative or oversized "long" is the wrong type.
int AsUnsigned64(PyObject* obj, unsigned long long* out) {
  if (!PyLong_Check(obj)) return kErrorType;
  long small;
  if (FitsLong(obj, &small)) {
    if (small < 0) return kErrorOverflow;
    *out = static_cast<unsigned long long>(small);
    return kOk;
  }
  unsigned long long v = PyLong_AsUnsignedLongLong(obj);
  if (PyErr_Occurred()) {
    PyErr_Clear();
    return kErrorType;
  }
  *out = v;
  return kOk;
}

int AsNamedPointer(PyObject* obj, const char* type_name, void** out) {
  TypeRecord* type = TypeQuery(type_name);
  if (!type) return kErrorType;
  return ConvertPtr(obj, out, type, 0) == kOk ? kOk : kErrorType;
}

// A 64-bit unsigned conversion narrowed to T, overflow past T's range.
template <typename T>
int AsNarrowUnsigned(PyObject* obj, T* out) {
  unsigned long long v;
  int rc = AsUnsigned64(obj, &v);
  if (rc != kOk) return rc;
  if (v > std::numeric_limits<T>::max()) return kErrorOverflow;
  *out = static_cast<T>(v);
  return kOk;
}

// A C long narrowed to T, overflow past T's range.
template <typename T>
int AsNarrowSigned(PyObject* obj, T* out) {
  long v;
  int rc = AsVal_long(obj, &v);
  if (rc != kOk) return rc;
  if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) return kErrorOverflow;
  *out = static_cast<T>(v);
  return kOk;
}

// The last code point: wchar_t holds one code point, and a value beyond
// them fails every conversion back to text.
constexpr long kMaxCodePoint = 0x10FFFF;

// The texts the member setters copied and that records still hold. The
// set is never destroyed: records may outlive the module's static objects.
std::unordered_set<const char*>& SetterCopies() {
  static auto* copies = new std::unordered_set<const char*>();
  return *copies;
}

}  // namespace

PyObject* WideTextOf(PyObject* obj) {
  PyObject* text = nullptr;
  if (PyUnicode_Check(obj)) {
    Py_INCREF(obj);
    text = obj;
  } else if (PyBytes_Check(obj)) {
    text = PyUnicode_DecodeUTF8(PyBytes_AS_STRING(obj), PyBytes_GET_SIZE(obj), "strict");
    if (!text) PyErr_Clear();
  }
  return text;
}

int AsVal_long(PyObject* obj, long* out) {
  if (!PyLong_Check(obj)) return kErrorType;
  return FitsLong(obj, out) ? kOk : kErrorType;
}

int AsVal_long_long(PyObject* obj, long long* out) {
  long v;
  int rc = AsVal_long(obj, &v);
  if (rc == kOk) *out = v;
  return rc;
}

int AsVal_int(PyObject* obj, int* out) { return AsNarrowSigned(obj, out); }

int AsVal_unsigned_long_long(PyObject* obj, unsigned long long* out) { return AsUnsigned64(obj, out); }

int AsVal_unsigned_long(PyObject* obj, unsigned long* out) { return AsNarrowUnsigned(obj, out); }

int AsVal_unsigned_int(PyObject* obj, unsigned int* out) { return AsNarrowUnsigned(obj, out); }

int AsVal_unsigned_short(PyObject* obj, unsigned short* out) { return AsNarrowUnsigned(obj, out); }

int AsVal_double(PyObject* obj, double* out) {
  if (PyFloat_Check(obj)) {
    *out = PyFloat_AsDouble(obj);
    return kOk;
  }
  if (!PyLong_Check(obj)) return kErrorType;
  double v = PyLong_AsDouble(obj);
  if (v == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    return kErrorType;
  }
  *out = v;
  return kOk;
}

int AsVal_float(PyObject* obj, float* out) {
  double v;
  int rc = AsVal_double(obj, &v);
  if (rc != kOk) return rc;
  // NaN passes; infinities and finite values beyond the float range do not.
  if (!std::isnan(v) && (v < -FLT_MAX || v > FLT_MAX)) return kErrorOverflow;
  *out = static_cast<float>(v);
  return kOk;
}

int AsVal_bool(PyObject* obj, bool* out) {
  if (!PyLong_Check(obj)) return kErrorType;
  int truth = PyObject_IsTrue(obj);
  if (truth < 0) {
    PyErr_Clear();
    return kErrorType;
  }
  *out = truth != 0;
  return kOk;
}

int AsVal_char(PyObject* obj, char* out) {
  if (obj == Py_None) {
    *out = 0;
    return kOk;
  }
  if (PyBytes_Check(obj) && PyBytes_GET_SIZE(obj) <= 1) {
    *out = PyBytes_GET_SIZE(obj) ? PyBytes_AS_STRING(obj)[0] : 0;
    return kOk;
  }
  if (PyUnicode_Check(obj)) {
    // One byte as the result conversion gives it back: code points up to
    // 0xFF, so a value read from a char goes back in unchanged.
    Py_ssize_t length = PyUnicode_GET_LENGTH(obj);
    if (length > 1) return kErrorType;
    Py_UCS4 c = length ? PyUnicode_READ_CHAR(obj, 0) : 0;
    if (c > 0xFF) return kErrorType;
    *out = static_cast<char>(c);
    return kOk;
  }
  return AsNarrowSigned(obj, out);
}

int AsVal_wchar_t(PyObject* obj, wchar_t* out) {
  if (PyUnicode_Check(obj) || PyBytes_Check(obj)) {
    PyObject* text = WideTextOf(obj);
    if (!text) return kErrorType;
    Py_ssize_t length = PyUnicode_GET_LENGTH(text);
    int rc = kErrorType;
    if (length <= 1) {
      *out = length ? static_cast<wchar_t>(PyUnicode_READ_CHAR(text, 0)) : 0;
      rc = kOk;
    }
    Py_DECREF(text);
    return rc;
  }
  long value = 0;
  int rc = AsVal_long(obj, &value);
  if (rc != kOk) return rc;
  if (value < 0 || value > kMaxCodePoint) return kErrorOverflow;
  *out = static_cast<wchar_t>(value);
  return kOk;
}

int AsCharPtr(PyObject* obj, const char** out, Py_ssize_t* length) {
  Py_ssize_t size = 0;
  if (obj == Py_None) {
    *out = nullptr;
  } else if (PyBytes_Check(obj)) {
    *out = PyBytes_AS_STRING(obj);
    size = PyBytes_GET_SIZE(obj);
  } else if (PyUnicode_Check(obj)) {
    *out = PyUnicode_AsUTF8AndSize(obj, &size);
    if (!*out) {
      PyErr_Clear();
      return kErrorType;
    }
  } else {
    void* ptr = nullptr;
    if (AsNamedPointer(obj, "_p_char", &ptr) != kOk) return kErrorType;
    *out = static_cast<const char*>(ptr);
  }
  if (length) *length = size;
  return kOk;
}

WideArg::~WideArg() {
  if (m_owned) PyMem_Free(m_ptr);
}

int AsWideCharPtr(PyObject* obj, WideArg* out) {
  if (obj == Py_None) return kOk;
  if (PyUnicode_Check(obj) || PyBytes_Check(obj)) {
    PyObject* text = WideTextOf(obj);
    if (!text) return kErrorType;
    // With a size the interpreter keeps inner zeros instead of refusing
    // them; native code then sees the text up to the first one.
    Py_ssize_t size = 0;
    wchar_t* wide = PyUnicode_AsWideCharString(text, &size);
    Py_DECREF(text);
    if (!wide) {
      PyErr_Clear();
      return kErrorType;
    }
    // One more zero after the terminating one: a list of zero-separated
    // texts whose final empty text was left off still ends inside the copy.
    auto* longer = static_cast<wchar_t*>(PyMem_Realloc(wide, (static_cast<size_t>(size) + 2) * sizeof(wchar_t)));
    if (!longer) {
      PyMem_Free(wide);
      return kErrorType;
    }
    longer[size + 1] = 0;
    wide = longer;
    out->m_ptr = wide;
    out->m_owned = true;
    return kOk;
  }
  void* ptr = nullptr;
  if (AsNamedPointer(obj, "_p_wchar_t", &ptr) != kOk) return kErrorType;
  out->m_ptr = static_cast<wchar_t*>(ptr);
  return kOk;
}

BytesArg::~BytesArg() {
  if (m_held) PyBuffer_Release(&m_view);
}

int AsBytes(PyObject* obj, BytesArg* out) {
  if (obj == Py_None) return kOk;
  if (PyUnicode_Check(obj)) {
    out->m_data = PyUnicode_AsUTF8AndSize(obj, &out->m_size);
    if (!out->m_data) {
      PyErr_Clear();
      return kErrorType;
    }
    return kOk;
  }
  if (PyObject_GetBuffer(obj, &out->m_view, PyBUF_SIMPLE) < 0) {
    PyErr_Clear();
    return kErrorType;
  }
  out->m_held = true;
  out->m_data = static_cast<const char*>(out->m_view.buf);
  out->m_size = out->m_view.len;
  return kOk;
}

int AsCharArray(PyObject* obj, char* out, size_t size) {
  if (obj == Py_None) return kOk;
  const char* text = nullptr;
  Py_ssize_t length = 0;
  if (AsCharPtr(obj, &text, &length) != kOk) return kErrorType;
  size_t n = static_cast<size_t>(length);
  if (!PyBytes_Check(obj) && !PyUnicode_Check(obj)) n = text ? strlen(text) : 0;
  if (n > size) return kErrorType;
  memcpy(out, text, n);
  return kOk;
}

PyObject* From_chararray(const char* data, size_t size) {
  size_t used = size;
  while (used > 0 && data[used - 1] == 0) --used;
  return PyUnicode_DecodeUTF8(data, static_cast<Py_ssize_t>(used), "surrogateescape");
}

char* ReplaceText(const char* old, const char* text) {
  char* copy = nullptr;
  if (text) {
    size_t n = strlen(text) + 1;
    copy = new char[n];
    memcpy(copy, text, n);
    SetterCopies().insert(copy);
  }
  // Freed after the copy is made: |text| may point into the old copy.
  ReleaseText(old);
  return copy;
}

void ReleaseText(const char* text) {
  if (text && SetterCopies().erase(text) > 0) delete[] text;
}

PyObject* VariableNullError(const char* name, const char* type) {
  PyErr_Format(PyExc_ValueError, "invalid null reference in variable '%s' of type '%s'", name, type);
  return nullptr;
}

bool CheckNarrow(PyObject* obj) {
  if (obj == Py_None || PyBytes_Check(obj)) return true;
  if (PyUnicode_Check(obj)) return false;
  void* ptr;
  return AsNamedPointer(obj, "_p_char", &ptr) == kOk;
}

bool CheckWide(PyObject* obj) {
  if (obj == Py_None || PyUnicode_Check(obj)) return true;
  if (PyBytes_Check(obj)) return false;
  void* ptr;
  return AsNamedPointer(obj, "_p_wchar_t", &ptr) == kOk;
}

bool CheckPtr(PyObject* obj, TypeRecord* type) {
  void* ptr;
  return ConvertPtr(obj, &ptr, type, 0) == kOk;
}

PyObject* From_long(long long value) { return PyLong_FromLongLong(value); }
PyObject* From_unsigned(unsigned long long value) { return PyLong_FromUnsignedLongLong(value); }
PyObject* From_bool(bool value) { return PyBool_FromLong(value ? 1 : 0); }
PyObject* From_double(double value) { return PyFloat_FromDouble(value); }
PyObject* From_char(char value) { return PyUnicode_DecodeLatin1(&value, 1, nullptr); }
PyObject* From_wchar_t(wchar_t value) { return PyUnicode_FromWideChar(&value, 1); }

PyObject* From_charptr(const char* text) {
  if (!text) Py_RETURN_NONE;
  return PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(strlen(text)), "surrogateescape");
}

PyObject* From_wcharptr(const wchar_t* text) {
  if (!text) Py_RETURN_NONE;
  return PyUnicode_FromWideChar(text, -1);
}

PyObject* From_object(PyObject* obj) {
  if (obj || PyErr_Occurred()) return obj;
  Py_RETURN_NONE;
}

}  // namespace vxwrap
