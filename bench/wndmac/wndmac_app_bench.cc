// Microseconds per PyCallMethod of the application object, each followed by
// the isIdle question to the dummy window's core, and the CPU share of a Run
// left idle for ten seconds (every 0.1 s a pass with its idle and no-input
// reports, and the timer's "TIME CHANGE").
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>

#include "modules/common/py_callback.h"
#include "modules/wndmac/app/wndmac_app.h"
#include "modules/wndmac/module_functions.h"
#include "modules/wndmac/platform/main_context.h"
#include "modules/wndmac/window/main_wnd.h"

namespace {

constexpr int kIdleRunMs = 10000;

// One interpreter, core and dummy window serve both benchmarks. The core's counts therefore grow
// across runs, and each benchmark works with differences, not totals.
struct Session {
  Session() {
    Py_InitializeEx(0);
    PyRun_SimpleString(
        "class Core:\n"
        "    def __init__(self):\n"
        "        self.calls = self.idle_queries = self.passes = self.events = 0\n"
        "    def ping(self, n):\n"
        "        self.calls += 1\n"
        "    def isIdle(self):\n"
        "        self.idle_queries += 1\n"
        "        return True\n"
        "    def onIdle(self):\n"
        "        self.passes += 1\n"
        "    def onFinishLaunch(self):\n"
        "        pass\n"
        "    def DefaultWinCallback(self, *args):\n"
        "        self.events += 1\n"
        "        return 0\n"
        "core = Core()\n");
    // PyImport_AddModule returns a borrowed reference, so only the attribute is owned here; it is
    // kept as long as the session.
    core = PyObject_GetAttrString(PyImport_AddModule("__main__"), "core");
    PrepareApp();
    dummy.CreateDummy(nullptr);
    dummy.SetCore(core);
  }
  long Count(const char* name) {
    PyObject* value = PyObject_GetAttrString(core, name);
    long n = value ? PyLong_AsLong(value) : -1;
    Py_XDECREF(value);
    return n;
  }
  PyObject* core = nullptr;
  MainWnd dummy;
};

// Built on first use and never deleted, so no destructor runs Python or window code during process
// exit.
Session& session() {
  static Session* s = new Session;
  return *s;
}

double ProcessCpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

void BM_PyCallMethodWithIdleQuery(benchmark::State& state) {
  Session& s = session();
  // Taken on each entry, since the library may call this function several times with growing
  // iteration counts.
  long queries_before = s.Count("idle_queries");
  for (auto _ : state) {
    PyObject* r = theApp.PyCallMethod(s.core, "ping", "(i)", 1);
    if (!r) {
      PyErr_Print();
      state.SkipWithError("the call into Python failed");
      break;
    }
    Py_DECREF(r);
  }
  // Checks that the measured path really includes the query: 1000 iterations must raise
  // idle_queries by exactly 1000.
  if (s.Count("idle_queries") - queries_before != static_cast<long>(state.iterations()))
    state.SkipWithError("not every call asked isIdle");
  // The rate flag divides by the measured time and the invert flag flips the result: 1,000,000
  // calls in 2 s give 1.0 / 2 = 0.5, inverted 2 microseconds per call.
  state.counters["us_per_call"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * 1e-6,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PyCallMethodWithIdleQuery);

void BM_IdleRunCpu(benchmark::State& state) {
  Session& s = session();
  for (auto _ : state) {
    long passes_before = s.Count("passes");
    // Set before Run, which holds this thread until the callback leaves the loop with the same 9.
    wndmac::AddTimer(kIdleRunMs, [] {
      LeaveLoop(9);
      return false;
    });
    double cpu_before = ProcessCpuSeconds();
    auto wall_before = std::chrono::steady_clock::now();
    Run(9);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
    double cpu = ProcessCpuSeconds() - cpu_before;
    // 0.05 s of CPU time over 10 s of wall time gives 0.5 percent.
    state.counters["cpu_percent"] = 100.0 * cpu / wall;
    state.counters["passes_per_s"] = (s.Count("passes") - passes_before) / wall;
  }
  state.SetLabel(wndmac::ToolkitStarted() ? "with a display" : "without a display");
}
// The fixed single iteration keeps the counters, which each pass of the loop overwrites, tied to
// one idle span.
BENCHMARK(BM_IdleRunCpu)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
