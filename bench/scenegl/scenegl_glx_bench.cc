// The OpenGL backend on llvmpipe (headless): one cleared and presented
// 1280 x 720 frame, and texture uploads of a 1920 x 1080 RGBA frame beside a
// plain memcpy of the same bytes.
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "modules/scenegl/glx_render.h"
#include "modules/scenegl/testing/test_window.h"

namespace {

// Measures clearing and presenting a frame, and uploading a large texture, with a bare memory copy
// as the yardstick for the upload. The two OpenGL benchmarks each make a Backend of the window
// size they need and stop with an error if it is not Ready. Its destructor deletes the device
// objects before the members go, with the window destroyed last. The upload and the copy both
// report bytes per second over buffers of the same size, so their rates compare directly.
struct Backend {
  Backend(int width, int height) {
    std::string error;
    window = scenegl_testing::TestWindow::Headless(width, height, &error);
    if (!window) return;
    render.reset(new CGlxRender);
    render->Create(window->Handle(), false, false, true, false, false, 0, 0, 0, 0, 0, 0, false, false, false, false,
                   false, false, false);
    render->InitDeviceObjects();
    render->DxNotifyMove();
  }
  ~Backend() {
    if (render) render->DeleteDeviceObjects();
  }
  bool Ready() const { return render && render->DeviceObjectsReady(); }

  std::unique_ptr<scenegl_testing::TestWindow> window;
  std::unique_ptr<CGlxRender> render;
};

void BM_ClearAndPresent1280x720(benchmark::State& state) {
  Backend backend(1280, 720);
  if (!backend.Ready()) {
    state.SkipWithError("no headless OpenGL context");
    return;
  }
  ARGB colour(255, 10, 20, 30);
  // The first frame pays for the driver's lazy setup.
  backend.render->DxBeginRender();
  backend.render->ClearColor(0, nullptr, &colour);
  backend.render->DxEndRender();
  for (auto _ : state) {
    backend.render->DxBeginRender();
    backend.render->ClearColor(0, nullptr, &colour);
    backend.render->DxEndRender();
    backend.render->DxPresent(nullptr, false, 0);
  }
}
BENCHMARK(BM_ClearAndPresent1280x720)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr unsigned int kWidth = 1920, kHeight = 1080;

void BM_UpdateTexture1920x1080(benchmark::State& state) {
  // Nothing is drawn to the window here, so its size is independent of the texture's and can be
  // tiny.
  Backend backend(16, 16);
  if (!backend.Ready()) {
    state.SkipWithError("no headless OpenGL context");
    return;
  }
  unsigned int width = kWidth, height = kHeight;
  void** texture = nullptr;
  if (backend.render->CreateTexture(texture, width, height, 0, TEX_FMT_ARGB) != 1) {
    state.SkipWithError("texture refused");
    return;
  }
  // 1920 * 1080 * 4 = 8,294,400 bytes, allocated and filled outside the timed loop.
  std::vector<unsigned char> frame(static_cast<size_t>(kWidth) * kHeight * 4, 0x5A);
  for (auto _ : state) {
    backend.render->UpdateTexture(texture, frame.data(), static_cast<unsigned int>(frame.size()), kWidth, kHeight,
                                  TEX_FMT_ARGB, kWidth * 4, 0);
    // Waits until OpenGL has completed the upload; without it an iteration could end with work
    // still queued.
    glFinish();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(frame.size()));
  backend.render->DeleteTexture(texture);
}
BENCHMARK(BM_UpdateTexture1920x1080)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Memcpy1920x1080(benchmark::State& state) {
  // from is initialised before to within this declaration, so its size can be used here. Filling
  // both vectors also touches their pages before timing starts.
  std::vector<unsigned char> from(static_cast<size_t>(kWidth) * kHeight * 4, 0x5A), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    // Makes the compiler treat memory as read at this point, so that the copied bytes count as
    // used.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(from.size()));
}
BENCHMARK(BM_Memcpy1920x1080)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
