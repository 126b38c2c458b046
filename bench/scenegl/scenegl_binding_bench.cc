// Costs of the renderer module's entries, driven from Python: nanoseconds
// per CRender_SetAlpha call beside a hand-written one-argument C function,
// and microseconds to record 10,000 CRender_DrawRect calls with plain
// numbers and with an animated x from the interpolator module.
#include <benchmark/benchmark.h>

#include "modules/common/py_callback.h"
#include "modules/common/py_compat.h"

namespace {

constexpr int kCalls = 10000;

// The floor any entry is measured against: takes one object, returns None.
PyObject* One(PyObject*, PyObject*) { Py_RETURN_NONE; }

PyMethodDef g_plainMethods[] = {
    {"one", reinterpret_cast<PyCFunction>(One), METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};
PyModuleDef g_plainModule = {PyModuleDef_HEAD_INIT, "_bench_plain", nullptr, -1, g_plainMethods,
                             nullptr, nullptr, nullptr, nullptr};
PyObject* InitPlain() { return PyModule_Create(&g_plainModule); }

struct Session {
  Session() {
    PyImport_AppendInittab("_bench_plain", &InitPlain);
    Py_Initialize();
    ok = PyRun_SimpleString(
             "import os, sys\n"
             "build = os.environ.get('VX_BINARY_DIR', '.')\n"
             "sys.path[:0] = [os.path.join(build, '" SCENEGL_MODULE_DIR "'),\n"
             "                os.path.join(build, '" INTERPOLATOR_MODULE_DIR "')]\n"
             "import _scenegl as s, _Interpolator as I, _bench_plain as c\n"
             "r = s.new_CRender()\n"
             "class Face:\n"
             "    def __init__(self, p): self.p = p\n"
             "    def GetInterface(self): return I.InterpolatorBase_GetInterface(self.p)\n"
             "class Animated:\n"
             "    def __init__(self, p): self.p = p; self.animObj = Face(p)\n"
             "    def __float__(self): return I.IInterpolator_GetValue(self.p)\n"
             "moving = Animated(I.new_TargetInterpolator('linear', 1.0, 0.0, 100.0))\n"
             "def set_alpha(n, f=s.CRender_SetAlpha):\n"
             "    s.CRender_BeginRender(r)\n"
             "    for _ in range(n): f(r, 0.5)\n"
             "    s.CRender_CancelRender(r)\n"
             "def plain(n, f=c.one):\n"
             "    for _ in range(n): f(0.5)\n"
             "def draw(n, x):\n"
             "    s.CRender_BeginRender(r)\n"
             "    for _ in range(n): s.CRender_DrawRect(r, x, 1.0, 2.0, 3.0)\n"
             "    s.CRender_CancelRender(r)\n") == 0;
    PyObject* main = PyImport_AddModule("__main__");
    setAlpha = PyObject_GetAttrString(main, "set_alpha");
    plain = PyObject_GetAttrString(main, "plain");
    draw = PyObject_GetAttrString(main, "draw");
    moving = PyObject_GetAttrString(main, "moving");
    PyErr_Clear();
    saved = PyEval_SaveThread();
  }
  bool ok = false;
  PyObject* setAlpha = nullptr;
  PyObject* plain = nullptr;
  PyObject* draw = nullptr;
  PyObject* moving = nullptr;
  PyThreadState* saved = nullptr;
};

Session& session() {
  static Session s;
  return s;
}

// Runs fn(args...) once per iteration; false after reporting a failure.
bool Call(benchmark::State& state, PyObject* fn, PyObject* args) {
  PyObject* result = fn ? PyObject_Call(fn, args, nullptr) : nullptr;
  if (!result) {
    PyErr_Print();
    state.SkipWithError("the Python driver failed");
    return false;
  }
  Py_DECREF(result);
  return true;
}

void PerCall(benchmark::State& state, PyObject* fn) {
  if (!session().ok) return state.SkipWithError("modules did not load");
  PyAutoLock lock;
  PyObject* args = Py_BuildValue("(i)", kCalls);
  for (auto _ : state) {
    if (!Call(state, fn, args)) break;
  }
  Py_DECREF(args);
  state.counters["ns_per_call"] = benchmark::Counter(
      kCalls * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_SetAlpha(benchmark::State& state) { PerCall(state, session().setAlpha); }
BENCHMARK(BM_SetAlpha);

void BM_OneArgumentCFunction(benchmark::State& state) { PerCall(state, session().plain); }
BENCHMARK(BM_OneArgumentCFunction);

void RecordRects(benchmark::State& state, bool animated) {
  Session& s = session();
  if (!s.ok) return state.SkipWithError("modules did not load");
  PyAutoLock lock;
  PyObject* x = animated ? s.moving : nullptr;
  PyObject* args = x ? Py_BuildValue("(iO)", kCalls, x) : Py_BuildValue("(id)", kCalls, 10.0);
  for (auto _ : state) {
    if (!Call(state, s.draw, args)) break;
  }
  Py_DECREF(args);
  state.counters["us_per_10000"] = benchmark::Counter(
      1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_RecordDrawRectPlain(benchmark::State& state) { RecordRects(state, false); }
BENCHMARK(BM_RecordDrawRectPlain);

void BM_RecordDrawRectAnimated(benchmark::State& state) { RecordRects(state, true); }
BENCHMARK(BM_RecordDrawRectAnimated);

}  // namespace
