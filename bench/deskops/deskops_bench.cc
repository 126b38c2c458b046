// Figures for the desktop operations module, called as the application calls
// it: through Python.
#include <Python.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "testing/support/test_paths.h"

namespace {

// Runs |code| in __main__, whose names the benchmarks share.
void Run(const char* code) {
  if (PyRun_SimpleString(code) != 0) {
    std::fprintf(stderr, "python setup failed\n");
    std::abort();
  }
}

PyObject* Global(const char* name) {
  PyObject* value = PyDict_GetItemString(PyModule_GetDict(PyImport_AddModule("__main__")), name);
  if (!value) std::abort();
  return value;
}

void EnsurePython() {
  if (Py_IsInitialized()) return;
  Py_Initialize();
  Run("import os, sys\n"
      "sys.path.insert(0, os.path.join(os.environ.get('VX_BINARY_DIR', '.'), '" VX_DESKOPS_MODULE_DIR "'))\n"
      "import _DeskOps\n"
      // About 120 KB of rules, none matching the asked host, so each call
      // evaluates every one before the last answer.
      "rules = ['  if (dnsDomainIs(host, \".d%d.example\") || shExpMatch(url, \"*/p%d/*\")) "
      "return \"PROXY p%d:8080\";' % (i, i, i) for i in range(1200)]\n"
      "script = 'function FindProxyForURL(url, host) {\\n' + '\\n'.join(rules) + "
      "'\\n  return \"PROXY last:3128; DIRECT\";\\n}\\n'\n"
      "assert 115000 < len(script) < 125000, len(script)\n"
      "fresh = [0]\n"
      "url = 'http://www.nowhere.example/index.html'\n"
      "def ours():\n"
      "    result = _DeskOps.GetProxyForUrl('', url, script.encode())\n"
      "    assert result == {'Proxies': 'http=last:3128;'}, result\n"
      // A script the evaluator has not seen: started and compiled anew.
      "def ours_new_script():\n"
      "    fresh[0] += 1\n"
      "    changed = script + '// %d\\n' % fresh[0]\n"
      "    result = _DeskOps.GetProxyForUrl('', url, changed.encode())\n"
      "    assert result == {'Proxies': 'http=last:3128;'}, result\n"
      "def theirs():\n"
      "    import pacparser\n"
      "    pacparser.init()\n"
      "    pacparser.parse_pac_string(script)\n"
      "    answer = pacparser.find_proxy(url, 'www.nowhere.example')\n"
      "    pacparser.cleanup()\n"
      "    assert answer == 'PROXY last:3128; DIRECT', answer\n"
      // The same lookup from a thread that ends right after it.
      "import threading\n"
      "def ours_fresh_thread():\n"
      "    thread = threading.Thread(target=ours)\n"
      "    thread.start()\n"
      "    thread.join()\n"
      "import random\n"
      "rng = random.Random(1)\n"
      "qr_rows = [[rng.random() < 0.5 for _ in range(177)] for _ in range(177)]\n"
      "qr_path = os.path.join(os.environ.get('VX_BINARY_DIR', '.'), '" VX_BENCH_WORK_DIR "/qr_177_10.png')\n"
      "def qr():\n"
      "    assert _DeskOps.DumpQRCode2File(qr_rows, 177, 10, qr_path) == 1\n");
}

void CallEach(benchmark::State& state, const char* name) {
  EnsurePython();
  PyObject* function = Global(name);
  for (auto _ : state) {
    PyObject* result = PyObject_CallNoArgs(function);
    if (!result) {
      PyErr_Print();
      state.SkipWithError("the call failed");
      break;
    }
    Py_DECREF(result);
  }
}

// A repeated lookup on the 120 KB script through the module and its
// evaluator program, which keeps the script loaded between lookups.
void BM_GetProxyForUrl120KB(benchmark::State& state) { CallEach(state, "ours"); }
BENCHMARK(BM_GetProxyForUrl120KB)->Unit(benchmark::kMillisecond);

// The repeated lookup, each from a thread of its own that ends after it: the
// evaluator outlives the thread that asked first.
void BM_GetProxyForUrl120KBFreshThread(benchmark::State& state) { CallEach(state, "ours_fresh_thread"); }
BENCHMARK(BM_GetProxyForUrl120KBFreshThread)->Unit(benchmark::kMillisecond);

// Each lookup with a script the evaluator has not seen: it starts anew.
void BM_GetProxyForUrl120KBNewScript(benchmark::State& state) { CallEach(state, "ours_new_script"); }
BENCHMARK(BM_GetProxyForUrl120KBNewScript)->Unit(benchmark::kMillisecond);

// The same script and URL through python3-pacparser, parsed afresh each call
// as its callers do.
void BM_PacparserFindProxy120KB(benchmark::State& state) { CallEach(state, "theirs"); }
BENCHMARK(BM_PacparserFindProxy120KB)->Unit(benchmark::kMillisecond);

// A 177-module matrix at 10 pixels a module: a 2654-pixel PNG drawn and
// written.
void BM_DumpQRCode177x10(benchmark::State& state) {
  CallEach(state, "qr");
  std::remove((vx_testing::BinaryPath(VX_BENCH_WORK_DIR) + "/qr_177_10.png").c_str());
}
BENCHMARK(BM_DumpQRCode177x10)->Unit(benchmark::kMillisecond);

}  // namespace
