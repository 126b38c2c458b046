// Render to texture on llvmpipe (headless): a 1920 x 1080 target rendered,
// read back and handed to an output sink every frame; and the head-motion
// predictor's cost per prediction.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "modules/common/py_compat.h"
#include "modules/scenegl/api/render_texture_output.h"
#include "modules/scenegl/crender.h"
#include "modules/scenegl/glx_render.h"
#include "modules/scenegl/head_motion_fusion.h"
#include "modules/scenegl/render_texture.h"
#include "modules/scenegl/testing/test_window.h"

// Records one frame that draws into a texture, commits it once, and then times only its replay; a
// second benchmark times orientation prediction without any renderer. The access class puts a
// backend and window straight into CRender, and exposes the commit and replay steps to the loop.
// The backend stays owned by the benchmark, so it has to be taken out of CRender again before that
// object is deleted.
class CRenderTestAccess {
 public:
  static void SetBackend(CRender* r, IRender* backend) { r->m_pRender = backend; }
  static void SetWindow(CRender* r, void* window) { r->m_hWnd = window; }
  static void Commit(CRender* r) { r->Commit(RENDER_CMD_COMMIT); }
  static void Replay(CRender* r) { r->Replay(CRender::s_opHandlers); }
};

namespace {

// Counts the frames handed over and ignores their contents, so no consumer's work is added to the
// timing. retain and release keep no count: the object lives on the benchmark's stack and must be
// detached from the target before it goes out of scope.
class CountingSink : public IRenderTextureOutput {
 public:
  int retain() override { return 0; }
  int release() override { return 0; }
  bool output(void*, void*) override {
    ++frames;
    return true;
  }
  long frames = 0;
};

void BM_RenderToTexture1920x1080ReadBackAndSink(benchmark::State& state) {
  if (!Py_IsInitialized()) Py_InitializeEx(0);
  std::string error;
  std::unique_ptr<scenegl_testing::TestWindow> window = scenegl_testing::TestWindow::Headless(64, 64, &error);
  if (!window) {
    state.SkipWithError("no headless OpenGL context");
    return;
  }
  auto backend = std::make_unique<CGlxRender>();
  backend->Create(window->Handle(), false, false, true, false, false, 0, 0, 0, 0, 0, 0, false, false, false, false,
                  false, false, false);
  backend->InitDeviceObjects();
  backend->DxNotifyMove();
  auto* render = new CRender;
  CRenderTestAccess::SetBackend(render, backend.get());
  CRenderTestAccess::SetWindow(render, window->Handle());
  auto* target = new CRenderTexture(render);
  target->Create(1920, 1080, TEX_FMT_ARGB, true);
  CountingSink sink;
  target->SetOutput(&sink);
  render->IdentityWorld();
  render->BeginRenderToTextureEx(target, false);
  render->Clear(255, 20, 40, 60);
  // Sixteen bars, 80 wide and 100 apart. For i = 15 the bar runs from x = 1500 to 1580 with red at
  // 240, still inside the 1920-wide target.
  for (int i = 0; i < 16; ++i) {
    render->SetColor(255, 16.0f * i, 255, 0);
    render->DrawRect(100.0f * i, 50, 100.0f * i + 80, 1000);
  }
  render->EndRenderToTextureEx(target);
  CRenderTestAccess::Commit(render);
  for (auto _ : state) {
    backend->DxBeginRender();
    CRenderTestAccess::Replay(render);
    backend->DxEndRender();
  }
  // A total for the whole run, not a rate, to be compared with the iteration count.
  state.counters["sink_frames"] = static_cast<double>(sink.frames);
  // The sink is detached before the target is released, and the backend is taken out of render
  // before the delete. The backend itself lasts to the end because the resource clean-up calls
  // still need it.
  target->SetOutput(nullptr);
  render->CancelRender();
  target->Release();
  CRenderTestAccess::SetBackend(render, nullptr);
  CRenderTestAccess::SetWindow(render, nullptr);
  delete render;
  backend->DeleteDeviceObjects();
  IHWResource::OnDeleteDeviceObjects(backend.get());
  IHWResource::FreeDeadResource(backend.get());
}
BENCHMARK(BM_RenderToTexture1920x1080ReadBackAndSink)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PredictQuaternion(benchmark::State& state) {
  PredictionData prediction;
  quat q;
  // A unit quaternion for a turn about y: the half angle is 0.004, so one step turns 0.008
  // radians.
  const quat step(0, std::sin(0.004f), 0, std::cos(0.004f));
  // Fills the history with a steady rotation first, so the timed calls do not run on a partly
  // filled one. The loop below adds no samples and predicts from the same state every time.
  for (size_t i = 0; i < PredictionData::kHistory; ++i) {
    q = step * q;
    prediction.update(q, 1.0f);
  }
  for (auto _ : state) benchmark::DoNotOptimize(prediction.predictQuaternion(q));
}
BENCHMARK(BM_PredictQuaternion)->Unit(benchmark::kMicrosecond);

}  // namespace
