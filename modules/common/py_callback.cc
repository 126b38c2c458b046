#include "modules/common/py_callback.h"

#include <algorithm>
#include <cstdio>

#include "modules/common/binding/convert.h"
#include "modules/common/binding/pointer_object.h"

bool IsCurrentThreadHoldPythonGIL() {
  // A thread Python never saw holds nothing; otherwise the interpreter
  // compares this thread's state with the one holding the lock.
  return PyGILState_GetThisThreadState() != nullptr && PyGILState_Check() != 0;
}

namespace {

// Prints and clears a pending error so it never surfaces later as an
// unrelated failure; reports whether there was one. A request to exit is
// printed like any other error: ending the interpreter from inside native
// code, least of all from a native thread, never returns.
bool PrintPending() {
  if (!PyErr_Occurred()) return false;
  if (!PyErr_ExceptionMatches(PyExc_SystemExit) && !PyErr_ExceptionMatches(PyExc_KeyboardInterrupt)) {
    PyErr_Print();
    return true;
  }
  PyObject *type, *value, *trace;
  PyErr_Fetch(&type, &value, &trace);
  PyErr_NormalizeException(&type, &value, &trace);
  if (trace && value) PyException_SetTraceback(value, trace);
  PyErr_Display(type, value, trace);
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(trace);
  return true;
}

// Turns a call's result (new reference or null) into T with |as| and drops
// it; no result, or a failed conversion (printed and cleared), gives T's
// empty value.
template <typename T, typename Convert>
T ConvertResult(PyObject* result, Convert as) {
  if (!result) return T();
  T value = as(result);
  Py_DECREF(result);
  return PrintPending() ? T() : value;
}

std::wstring WideResultOf(PyObject* result) {
  std::wstring text;
  PyObject* str = vxwrap::WideTextOf(result);
  if (!str) return text;
  Py_ssize_t size = 0;
  wchar_t* wide = PyUnicode_AsWideCharString(str, &size);
  Py_DECREF(str);
  if (wide) {
    text.assign(wide, static_cast<size_t>(size));
    PyMem_Free(wide);
  }
  // Text that is no valid UTF-16 (a lone surrogate) gives nothing rather
  // than a partial string.
  for (wchar_t c : text) {
    if (c >= 0xD800 && c <= 0xDFFF) return std::wstring();
  }
  return text;
}

std::string NarrowTextOf(PyObject* result) {
  if (PyBytes_Check(result)) {
    return std::string(PyBytes_AS_STRING(result), static_cast<size_t>(PyBytes_GET_SIZE(result)));
  }
  std::string text;
  if (PyUnicode_Check(result)) {
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(result, &size);
    if (utf8) text.assign(utf8, static_cast<size_t>(size));
  }
  return text;
}

}  // namespace

PyCallback::~PyCallback() {
  for (const Calling& call : m_calling) *call.alive = false;
  if (!m_callback) return;
  if (IsCurrentThreadHoldPythonGIL()) {
    SetCallback(nullptr);
  } else if (Py_IsInitialized()) {
    // Destroyed away from Python: the reference still needs the lock.
    PyAutoLock lock;
    SetCallback(nullptr);
  }
}

bool PyCallback::CallingOnThisThread() const {
  const std::thread::id self = std::this_thread::get_id();
  return std::any_of(m_calling.begin(), m_calling.end(), [&](const Calling& call) { return call.thread == self; });
}

PyObject* PyCallback::SetCallback(PyObject* callable) {
  // The new reference is taken before the old one goes: dropping it may free
  // the object or run Python code, and the two may be the same object.
  PyObject* old = m_callback;
  m_callback = nullptr;
  if (callable && callable != Py_None) {
    Py_INCREF(callable);
    m_callback = callable;
  }
  Py_XDECREF(old);
  return callable;
}

PyObject* PyCallback::_Callback(const char* format, va_list args) {
  PyObject* arglist = nullptr;
  if (format && *format) {
    char one[8];
    const char* fmt = format;
    // A single value code must still build a tuple.
    if (format[1] == '\0') {
      snprintf(one, sizeof(one), "(%c)", format[0]);
      fmt = one;
    }
    arglist = Py_VaBuildValue(fmt, args);
  }
  // A failed build is reported, and the callable still runs without
  // arguments.
  if (!arglist) PrintPending();
  // The callable may replace itself while it runs; keep it alive meanwhile.
  PyObject* callable = m_callback;
  Py_INCREF(callable);
  bool alive = true;
  m_calling.push_back({std::this_thread::get_id(), &alive});
  PyObject* result = PyObject_CallObject(callable, arglist);
  if (alive) {
    m_calling.erase(std::find_if(m_calling.begin(), m_calling.end(),
                                 [&](const Calling& call) { return call.alive == &alive; }));
  }
  Py_DECREF(callable);
  Py_XDECREF(arglist);
  if (PrintPending()) Py_CLEAR(result);
  return result;
}

void PyCallback::CallBack(const char* format, ...) {
  PyAutoLock lock;
  if (!m_callback) return;
  va_list args;
  va_start(args, format);
  PyObject* result = _Callback(format, args);
  va_end(args);
  Py_XDECREF(result);
}

long PyCallback::CallBackAsLong(const char* format, ...) {
  PyAutoLock lock;
  if (!m_callback) return 0;
  va_list args;
  va_start(args, format);
  PyObject* result = _Callback(format, args);
  va_end(args);
  return ConvertResult<long>(result, PyLong_AsLong);
}

double PyCallback::CallBackAsDouble(const char* format, ...) {
  PyAutoLock lock;
  if (!m_callback) return 0.0;
  va_list args;
  va_start(args, format);
  PyObject* result = _Callback(format, args);
  va_end(args);
  return ConvertResult<double>(result, PyFloat_AsDouble);
}

std::wstring PyCallback::CallBackAsUnicode(const char* format, ...) {
  PyAutoLock lock;
  if (!m_callback) return std::wstring();
  va_list args;
  va_start(args, format);
  PyObject* result = _Callback(format, args);
  va_end(args);
  return ConvertResult<std::wstring>(result, WideResultOf);
}

std::string PyCallback::CallBackAsString(const char* format, ...) {
  PyAutoLock lock;
  if (!m_callback) return std::string();
  va_list args;
  va_start(args, format);
  PyObject* result = _Callback(format, args);
  va_end(args);
  return ConvertResult<std::string>(result, NarrowTextOf);
}

PyObject* PyCallback::CallBackAsObject(const char* format, ...) {
  PyAutoLock lock;
  if (!m_callback) return nullptr;
  va_list args;
  va_start(args, format);
  PyObject* result = _Callback(format, args);
  va_end(args);
  return result;
}

bool __PyConvertPtr(PyObject* obj, void*& ptr) {
  if (!obj) return false;
  if (obj == Py_None) {
    ptr = nullptr;
    return true;
  }
  PyObject* found = vxwrap::FindThis(obj);
  if (!found) return false;
  void* address = found == Py_None ? nullptr : reinterpret_cast<vxwrap::PointerObject*>(found)->ptr;
  // A pointer object whose destructor ran carries no address any more.
  const bool alive = found == Py_None || address != nullptr;
  Py_DECREF(found);
  if (alive) ptr = address;
  return alive;
}
