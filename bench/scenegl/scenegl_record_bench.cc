// Recording costs of the renderer: nanoseconds per operation recorded from
// Python through the probe module, microseconds per commit of a frame of
// 10,000 operations, and heap allocations per recorded frame (none are
// expected while a frame fits the reserved buffer).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "bench/common/allocation_counter.h"
#include "modules/common/py_callback.h"
#include "modules/scenegl/crender.h"
#include "modules/scenegl/tests/test_backend.h"

namespace {

constexpr int kFrameOps = 10000;

// One interpreter for the program; its lock is released so the renderer's
// requests run as they do under an application.
struct Session {
  Session() {
    Py_Initialize();
    PyRun_SimpleString(
        "import os, sys\n"
        "sys.path[:0] = [os.path.join(os.environ.get('VX_BINARY_DIR', '.'), '" SCENEGL_PROBE_DIR "'),\n"
        "                os.path.join(os.environ.get('VX_SOURCE_DIR', '.'), '" SCENEGL_TESTS_DIR "')]\n"
        "import _scenegl_probe as p\n"
        "from scenegl_testing import created\n"
        "r = created()\n"
        "def frame(n, record=p.ProbeRender_SetColor):\n"
        "    p.ProbeRender_BeginRender(r)\n"
        "    for _ in range(n):\n"
        "        record(r, 255.0, 10.0, 20.0, 30.0)\n"
        "    p.ProbeRender_EndRender(r)\n");
    PyObject* main = PyImport_AddModule("__main__");
    frame = PyObject_GetAttrString(main, "frame");
    CRender::SetBackendFactory(&TestBackend::Factory);
    render = new CRender;
    // No window: never visible, so commits are not composed past the first.
    render->Create(nullptr, nullptr, GLX_RENDER, nullptr);
    saved = PyEval_SaveThread();
  }
  PyObject* frame = nullptr;
  CRender* render = nullptr;
  PyThreadState* saved = nullptr;
};

Session& session() {
  static Session s;
  return s;
}

void RecordFrame(CRender* r) {
  r->BeginRender();
  for (int i = 0; i < kFrameOps; ++i) r->DrawRect(1.0f, 2.0f, 3.0f, 4.0f);
}

void BM_RecordFromPython(benchmark::State& state) {
  Session& s = session();
  PyAutoLock lock;
  PyObject* count = PyLong_FromLong(1000);
  for (auto _ : state) {
    PyObject* result = PyObject_CallOneArg(s.frame, count);
    if (!result) {
      PyErr_Print();
      state.SkipWithError("recording from Python failed");
      break;
    }
    Py_DECREF(result);
  }
  Py_DECREF(count);
  state.SetItemsProcessed(state.iterations() * 1000);
  state.counters["ns_per_op"] = benchmark::Counter(
      1000 * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RecordFromPython);

void BM_CommitLargeFrame(benchmark::State& state) {
  CRender* r = session().render;
  for (auto _ : state) {
    state.PauseTiming();
    RecordFrame(r);
    state.ResumeTiming();
    r->EndRender();
  }
  state.counters["us_per_commit"] = benchmark::Counter(
      1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CommitLargeFrame);

void BM_AllocationsPerFrame(benchmark::State& state) {
  CRender* r = session().render;
  RecordFrame(r);   // both buffers and side lists reach their size first
  r->EndRender();
  RecordFrame(r);
  r->EndRender();
  const long before = vx_bench::g_allocations.load();
  for (auto _ : state) {
    RecordFrame(r);
    r->EndRender();
  }
  state.counters["allocs_per_frame"] =
      static_cast<double>(vx_bench::g_allocations.load() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_AllocationsPerFrame);

}  // namespace
