// Argument and result conversions of the binding layer. Each argument
// converter returns 0 or a negative error code and leaves no Python error
// pending; the entry turns the code into its "in method" error.
#ifndef MODULES_COMMON_BINDING_CONVERT_H_
#define MODULES_COMMON_BINDING_CONVERT_H_

#include <cstddef>

#include "modules/common/binding/errors.h"
#include "modules/common/binding/pointer_object.h"
#include "modules/common/py_compat.h"

namespace vxwrap {

// Integers follow two rules: a value that fits a C long is an "int", a
// larger one a "long" (see the .cc for the ranges and the errors).
int AsVal_long(PyObject* obj, long* out);
int AsVal_long_long(PyObject* obj, long long* out);
int AsVal_int(PyObject* obj, int* out);
int AsVal_unsigned_long(PyObject* obj, unsigned long* out);
int AsVal_unsigned_long_long(PyObject* obj, unsigned long long* out);
int AsVal_unsigned_int(PyObject* obj, unsigned int* out);
int AsVal_unsigned_short(PyObject* obj, unsigned short* out);
int AsVal_double(PyObject* obj, double* out);
int AsVal_float(PyObject* obj, float* out);
int AsVal_bool(PyObject* obj, bool* out);
int AsVal_char(PyObject* obj, char* out);
int AsVal_wchar_t(PyObject* obj, wchar_t* out);

// The text of a wide-string value: a str as it is, bytes decoded as UTF-8.
// A new reference, or null with no error left for anything else.
PyObject* WideTextOf(PyObject* obj);

// Narrow string: bytes (its own buffer), str (its cached UTF-8), a "char *"
// pointer object, None (null). Nothing is copied; valid while |obj| lives.
int AsCharPtr(PyObject* obj, const char** out, Py_ssize_t* length);

// Wide string: str (one wchar_t per code point), bytes decoded as UTF-8, a
// "wchar_t *" pointer object, None (null). Frees its copy when it goes. A
// copy ends in two zeros, so it also reads as a list of texts.
class WideArg {
 public:
  WideArg() = default;
  ~WideArg();
  WideArg(const WideArg&) = delete;
  WideArg& operator=(const WideArg&) = delete;
  wchar_t* get() const { return m_ptr; }

 private:
  friend int AsWideCharPtr(PyObject* obj, WideArg* out);
  wchar_t* m_ptr = nullptr;
  bool m_owned = false;
};
int AsWideCharPtr(PyObject* obj, WideArg* out);

// A string with its length, or any bytes-like object; None gives (null, 0).
class BytesArg {
 public:
  BytesArg() = default;
  ~BytesArg();
  BytesArg(const BytesArg&) = delete;
  BytesArg& operator=(const BytesArg&) = delete;
  const char* data() const { return m_data; }
  Py_ssize_t size() const { return m_size; }

 private:
  friend int AsBytes(PyObject* obj, BytesArg* out);
  const char* m_data = nullptr;
  Py_ssize_t m_size = 0;
  Py_buffer m_view{};
  bool m_held = false;
};
int AsBytes(PyObject* obj, BytesArg* out);

// A character array member of |size| bytes: bytes, str (UTF-8) or a
// "char *" pointer object of at most |size| bytes, copied into the zeroed
// |out|; None leaves it zeroed.
int AsCharArray(PyObject* obj, char* out, size_t size);
// The array's bytes up to and including its last non-zero byte, as str.
PyObject* From_chararray(const char* data, size_t size);
// What a record's text member holds after a setter stored |text|: a heap
// copy (null for null). |old|, the member's previous value, is freed when an
// earlier setter made it; a text the native side stored is never freed.
char* ReplaceText(const char* old, const char* text);
// Frees |text| when a setter made it; used when the record itself goes.
void ReleaseText(const char* text);
// ValueError "invalid null reference in variable '<name>' of type '<type>'".
PyObject* VariableNullError(const char* name, const char* type);

// The tests of overload dispatch: whether a value would be accepted.
// Strings test strictly, so that str picks a wide form and bytes a narrow one.
bool CheckNarrow(PyObject* obj);
bool CheckWide(PyObject* obj);
bool CheckPtr(PyObject* obj, TypeRecord* type);
template <typename T>
bool CheckVal(int (*convert)(PyObject*, T*), PyObject* obj) {
  T value;
  return convert(obj, &value) == kOk;
}

PyObject* From_long(long long value);
PyObject* From_unsigned(unsigned long long value);
PyObject* From_bool(bool value);
PyObject* From_double(double value);
PyObject* From_char(char value);
PyObject* From_wchar_t(wchar_t value);
// None for null.
PyObject* From_charptr(const char* text);
PyObject* From_wcharptr(const wchar_t* text);
// Takes over the reference the operation returned; None for null.
PyObject* From_object(PyObject* obj);

}  // namespace vxwrap

#endif  // MODULES_COMMON_BINDING_CONVERT_H_
