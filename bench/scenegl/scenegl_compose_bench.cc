// The render loop's costs: operations per second replayed through the
// handler table from a state-only frame of 10,000 operations with no
// backend, and render-thread wake-ups per second while the scene is idle
// and while its window is minimised, beside 0 (a thread that waits for
// events) and a thread that polls every 1000 / fps ms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "modules/common/py_callback.h"
#include "modules/scenegl/crender.h"
#include "modules/scenegl/tests/fake_window.h"
#include "modules/scenegl/tests/test_backend.h"

// The renderer's test access: moves the recorded frame to the front.
class CRenderTestAccess {
 public:
  static void SetBackend(CRender* r, IRender* backend) { r->m_pRender = backend; }
  static void ToFront(CRender* r) {
    r->m_vFront.swap(r->m_vBack);
    r->m_vBack.clear();
    r->m_nWritePos = 0;
  }
};

namespace {

constexpr int kFrameOps = 10000;

// One interpreter for the program, its lock released as under an
// application.
struct Interpreter {
  Interpreter() {
    Py_Initialize();
    saved = PyEval_SaveThread();
  }
  PyThreadState* saved = nullptr;
};

void EnsureInterpreter() { static Interpreter interpreter; }

// Colour, alpha, matrices and bounds: every operation changes state only.
void RecordStateFrame(CRender* r) {
  int ops = 0;
  while (ops + 10 <= kFrameOps) {
    r->SetColor(255, 10, 20, 30);
    r->PushAlpha(0.5f);
    r->PushMatrix();
    r->Translate(1, 2);
    r->Rotate(0.1f);
    r->Scale(2, 2);
    r->PopMatrix();
    r->PopAlpha();
    r->PushColor(128, 1, 2, 3);
    r->PopColor();
    ops += 10;
  }
}

void BM_ReplayStateFrame(benchmark::State& state) {
  EnsureInterpreter();
  PyAutoLock lock;
  CRender render;
  RecordStateFrame(&render);
  CRenderTestAccess::ToFront(&render);
  for (auto _ : state) render.Replay(CRender::s_opHandlers);
  state.SetItemsProcessed(state.iterations() * kFrameOps);
}
BENCHMARK(BM_ReplayStateFrame);

// Voluntary context switches of one thread so far: each is a wait that
// blocked, so each wake-up counts once.
long long Switches(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stoll(line.substr(24));
  }
  return 0;
}

// A renderer on a fake window with a stable one-colour frame composed.
void WakeUps(benchmark::State& state, bool minimised) {
  EnsureInterpreter();
  scenegl_testing::FakeWindow window;
  CRender::SetBackendFactory(&TestBackend::Factory);
  PyAutoLock lock;
  CRender render;
  if (!render.Create(window.Handle(), nullptr, GLX_RENDER, nullptr)) {
    state.SkipWithError("the renderer could not be created");
    return;
  }
  TestBackend* backend = TestBackend::Last();
  render.BeginRender();
  render.SetColor(255, 10, 20, 30);
  render.EndRender();
  render.FrameUpdate();
  window.minimised = minimised;
  render.FrameUpdate();
  const pid_t tid = backend->renderTid;
  {
    // The waits of the steps that follow the request settle first.
    PyAutoUnlock unlock;
    usleep(200000);
  }
  const long long before = Switches(tid);
  const double start = IRender::GetTime();
  for (auto _ : state) {
    PyAutoUnlock unlock;
    usleep(100000);
  }
  const double seconds = IRender::GetTime() - start;
  state.counters["wakeups_per_s"] = static_cast<double>(Switches(tid) - before) / seconds;
  // A thread woken only by events, and one waiting 1000 / fps ms per turn.
  state.counters["event_driven_per_s"] = 0;
  state.counters["frame_wait_ms"] = 1000.0 / render.GetTargetFrameRate();
  state.counters["frame_poll_per_s"] = render.GetTargetFrameRate();
  render.Close();
}

void BM_IdleWakeUps(benchmark::State& state) { WakeUps(state, false); }
BENCHMARK(BM_IdleWakeUps)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_MinimisedWakeUps(benchmark::State& state) { WakeUps(state, true); }
BENCHMARK(BM_MinimisedWakeUps)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
