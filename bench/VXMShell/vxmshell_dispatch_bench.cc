// The event path: a 1000-participant update from the session's thread to the
// Python callable. The command path: VXMShell_SetDisplayMode called from
// Python through the module, beside a plain Python varargs function.
#include <benchmark/benchmark.h>

#include <vector>

#include "modules/VXMShell/shell/vxm_shell.h"

namespace {

struct Interpreter {
  Interpreter() {
    Py_Initialize();
    globals = PyDict_New();
    PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
    PyObject* done = PyRun_String(
        "import os, sys\n"
        "sys.path.insert(0, os.path.join(os.environ.get('VX_BINARY_DIR', '.'), '" VXM_MODULE_DIR "'))\n"
        "import _VXMShell as m\n"
        "shell = m.new_VXMShell()\n"
        "seen = []\n"
        "def event(*args):\n"
        "    seen.append(len(args[1]) if args[0] == 0 else 0)\n"
        "def plain(*args):\n"
        "    return False\n",
        Py_file_input, globals, globals);
    if (!done) PyErr_Print();
    Py_XDECREF(done);
    shell = new VXMShell;
    shell->SetCallback(PyDict_GetItemString(globals, "event"));
    // The session's threads call without the interpreter lock.
    saved = PyEval_SaveThread();
  }
  PyObject* globals = nullptr;
  VXMShell* shell = nullptr;
  PyThreadState* saved = nullptr;
};

Interpreter& interpreter() {
  static Interpreter instance;
  return instance;
}

void BM_ParticipantUpdate(benchmark::State& state) {
  VXMShell* shell = interpreter().shell;
  std::vector<Dovra_ParticipantInfo> people(static_cast<size_t>(state.range(0)));
  for (size_t i = 0; i < people.size(); ++i) {
    people[i].id = static_cast<int>(i);
    snprintf(people[i].nickname, sizeof(people[i].nickname), "participant %zu", i);
    people[i].is_active = i % 10 != 0;
    people[i].connected_with_S = true;
    people[i].is_authenticate = true;
  }
  for (auto _ : state) {
    shell->onCallback(nullptr, Dovra_UpdateParticipant, Dovra_ErrNone, static_cast<unsigned int>(people.size()), 0,
                      &people);
  }
}
BENCHMARK(BM_ParticipantUpdate)->Arg(1000)->Unit(benchmark::kMicrosecond);

// Calls |name|(shell, 1) from Python, the interpreter lock held as Python
// holds it.
void CallFromPython(benchmark::State& state, const char* name, bool with_module) {
  Interpreter& py = interpreter();
  PyEval_RestoreThread(py.saved);
  PyObject* function = nullptr;
  if (with_module) {
    PyObject* module = PyDict_GetItemString(py.globals, "m");
    function = module ? PyObject_GetAttrString(module, name) : nullptr;
  } else {
    function = PyDict_GetItemString(py.globals, name);
    Py_XINCREF(function);
  }
  PyObject* args = function ? Py_BuildValue("(Oi)", PyDict_GetItemString(py.globals, "shell"), 1) : nullptr;
  if (!args) {
    state.SkipWithError("no function");
  } else {
    for (auto _ : state) {
      PyObject* result = PyObject_Call(function, args, nullptr);
      benchmark::DoNotOptimize(result);
      Py_XDECREF(result);
    }
  }
  Py_XDECREF(args);
  Py_XDECREF(function);
  py.saved = PyEval_SaveThread();
}

void BM_SetDisplayModeFromPython(benchmark::State& state) { CallFromPython(state, "VXMShell_SetDisplayMode", true); }
BENCHMARK(BM_SetDisplayModeFromPython)->Unit(benchmark::kMicrosecond);

void BM_PlainVarargsFromPython(benchmark::State& state) { CallFromPython(state, "plain", false); }
BENCHMARK(BM_PlainVarargsFromPython)->Unit(benchmark::kMicrosecond);

}  // namespace
