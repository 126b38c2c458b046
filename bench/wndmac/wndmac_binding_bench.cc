// Nanoseconds per call of the generated window binding from Python's call
// protocol: the one-object MainWnd_IsVisible beside the clock's one-object
// KClock_Reset (a store under the clock's lock), and MainWnd_SetWindowPos choosing its int and float forms
// by the arguments' types. The window object has no native window, so the
// native side costs next to nothing.
#include <benchmark/benchmark.h>

#include "modules/common/py_compat.h"
#include "testing/support/test_paths.h"

namespace {

struct Session {
  Session() {
    Py_InitializeEx(0);
    PyObject* path = PySys_GetObject("path");
    PyObject* dir = PyUnicode_FromString(vx_testing::BinaryPath(WNDMAC_MODULE_DIR).c_str());
    PyList_Insert(path, 0, dir);
    Py_DECREF(dir);
    module = PyImport_ImportModule("_wndmac");
    if (!module) {
      PyErr_Print();
      return;
    }
    window = PyObject_CallMethod(module, "new_MainWnd", nullptr);
    clock = PyObject_CallMethod(module, "new_KClock", nullptr);
  }
  PyObject* Function(const char* name) { return module ? PyObject_GetAttrString(module, name) : nullptr; }
  PyObject* module = nullptr;
  PyObject* window = nullptr;
  PyObject* clock = nullptr;
};

Session& session() {
  static Session* s = new Session;
  return *s;
}

// |args| is a tuple: the call's arguments after the object.
void RunCalls(benchmark::State& state, const char* name, PyObject* self, PyObject* rest) {
  PyObject* fn = session().Function(name);
  if (!fn || !self) {
    state.SkipWithError("the module did not load");
    return;
  }
  Py_ssize_t n = rest ? PyTuple_GET_SIZE(rest) : 0;
  PyObject* args = PyTuple_New(n + 1);
  Py_INCREF(self);
  PyTuple_SET_ITEM(args, 0, self);
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = PyTuple_GET_ITEM(rest, i);
    Py_INCREF(item);
    PyTuple_SET_ITEM(args, i + 1, item);
  }
  for (auto _ : state) {
    PyObject* r = PyObject_Call(fn, args, nullptr);
    if (!r) {
      PyErr_Print();
      state.SkipWithError("the call failed");
      break;
    }
    Py_DECREF(r);
  }
  Py_DECREF(args);
  Py_DECREF(fn);
}

void BM_ClockReset(benchmark::State& state) { RunCalls(state, "KClock_Reset", session().clock, nullptr); }

void BM_IsVisible(benchmark::State& state) { RunCalls(state, "MainWnd_IsVisible", session().window, nullptr); }

void BM_SetWindowPosInt(benchmark::State& state) {
  PyObject* rest = Py_BuildValue("(ii)", 10, 20);
  RunCalls(state, "MainWnd_SetWindowPos", session().window, rest);
  Py_DECREF(rest);
}

void BM_SetWindowPosFloat(benchmark::State& state) {
  PyObject* rest = Py_BuildValue("(id)", 10, 20.7);
  RunCalls(state, "MainWnd_SetWindowPos", session().window, rest);
  Py_DECREF(rest);
}

BENCHMARK(BM_ClockReset);
BENCHMARK(BM_IsVisible);
BENCHMARK(BM_SetWindowPosInt);
BENCHMARK(BM_SetWindowPosFloat);

}  // namespace
