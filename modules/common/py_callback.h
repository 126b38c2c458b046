// Holding a Python callable and calling it from any thread, and the guards
// that take or release the interpreter lock.
#ifndef MODULES_COMMON_PY_CALLBACK_H_
#define MODULES_COMMON_PY_CALLBACK_H_

#include <cstdarg>
#include <string>
#include <thread>
#include <vector>

#include "modules/common/py_compat.h"

bool IsCurrentThreadHoldPythonGIL();

// Takes the interpreter lock for the calling thread; nests.
class PyAutoLock {
 public:
  PyAutoLock() : m_state(PyGILState_Ensure()) {}
  ~PyAutoLock() { PyGILState_Release(m_state); }
  PyAutoLock(const PyAutoLock&) = delete;
  PyAutoLock& operator=(const PyAutoLock&) = delete;

 private:
  PyGILState_STATE m_state;
};

// Releases the interpreter lock around a blocking native call, but only when
// the calling thread holds it, so it is harmless anywhere else.
class PyAutoUnlock {
 public:
  PyAutoUnlock() : m_save(IsCurrentThreadHoldPythonGIL() ? PyEval_SaveThread() : nullptr) {}
  ~PyAutoUnlock() {
    if (m_save) PyEval_RestoreThread(m_save);
  }
  PyAutoUnlock(const PyAutoUnlock&) = delete;
  PyAutoUnlock& operator=(const PyAutoUnlock&) = delete;

 private:
  PyThreadState* m_save;
};

class PyCallback {
 public:
  PyCallback() = default;
  virtual ~PyCallback();
  PyCallback(const PyCallback&) = delete;
  PyCallback& operator=(const PyCallback&) = delete;

  // Called with the interpreter lock held. None or null empties the holder.
  // Returns |callable|.
  PyObject* SetCallback(PyObject* callable);

  // |format| is the interpreter's value-building format; the length of a
  // "#" code is a Py_ssize_t. Each call takes the interpreter lock itself. A Python error raised by the
  // callable, or by converting its result, is printed and cleared; the call
  // then gives the variant's empty value.
  void CallBack(const char* format, ...);
  long CallBackAsLong(const char* format, ...);
  double CallBackAsDouble(const char* format, ...);
  std::wstring CallBackAsUnicode(const char* format, ...);
  std::string CallBackAsString(const char* format, ...);
  // A new reference owned by the caller, or null.
  PyObject* CallBackAsObject(const char* format, ...);

  // Whether the calling thread is inside the held callable; interpreter
  // lock held.
  bool CallingOnThisThread() const;

 protected:
  // Interpreter lock held. Returns the result as a new reference or null.
  PyObject* _Callback(const char* format, va_list args);

  PyObject* m_callback = nullptr;

 private:
  // The calls inside the callable, changed with the interpreter lock held.
  // A holder destroyed by its own callable tells the call through |alive|
  // that it is gone.
  struct Calling {
    std::thread::id thread;
    bool* alive;
  };
  std::vector<Calling> m_calling;
};

// Fills |ptr| with the address a wrapped pointer object carries (None gives
// null). The pointer type is not checked and ownership is not changed.
__attribute__((visibility("default"))) bool __PyConvertPtr(PyObject* obj, void*& ptr);

#endif  // MODULES_COMMON_PY_CALLBACK_H_
