// Textures on llvmpipe (headless): a dynamic texture's Update + Apply of a
// 1920 x 1080 frame (memcpy of the same frame: scenegl_glx_bench), one frame of a 2560 x 1600 cell texture
// beside a single glTexSubImage2D of the same bytes, and the time from an
// asynchronous file Create to IsLoaded for a 3840 x 2160 PNG.
#include <GL/gl.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "modules/common/py_compat.h"
#include "modules/scenegl/crender.h"
#include "modules/scenegl/glx_render.h"
#include "modules/scenegl/testing/image_buffer_double.h"
#include "modules/scenegl/testing/test_window.h"
#include "modules/scenegl/texture_buffer.h"
#include "modules/scenegl/texture_cell.h"
#include "modules/scenegl/texture_file.h"
#include "vesk/image/image_library.h"

// Times three ways of getting pixels into textures: whole-frame updates of a dynamic texture,
// updates of a texture split into cells, and a file loaded in the background. A direct upload
// through the backend serves as the baseline for the cells. Each benchmark builds its own
// Renderer, which joins a CRender to a headless backend through the access class, and releases its
// textures before that Renderer is destroyed. The upload loops end in glFinish, so queued OpenGL
// work is included in the time.
class CRenderTestAccess {
 public:
  static void SetBackend(CRender* r, IRender* backend) { r->m_pRender = backend; }
  static void SetWindow(CRender* r, void* window) { r->m_hWnd = window; }
};

namespace {

// A renderer object over a headless backend.
struct Renderer {
  Renderer() {
    // Several Renderers are built in one process, but the interpreter is started only once. The 0
    // keeps Python from installing its signal handlers.
    if (!Py_IsInitialized()) Py_InitializeEx(0);
    std::string error;
    window = scenegl_testing::TestWindow::Headless(64, 64, &error);
    if (!window) return;
    backend.reset(new CGlxRender);
    backend->Create(window->Handle(), false, false, true, false, false, 0, 0, 0, 0, 0, 0, false, false, false, false,
                    false, false, false);
    backend->InitDeviceObjects();
    render = new CRender;
    CRenderTestAccess::SetBackend(render, backend.get());
    CRenderTestAccess::SetWindow(render, window->Handle());
  }
  ~Renderer() {
    // render is set last in the constructor, so a null here means the backend was not made either.
    if (!render) return;
    // Resources are freed while the backend still exists. It is then removed from render, because
    // the unique_ptr owns it and destroys it after this body.
    backend->DeleteDeviceObjects();
    IHWResource::OnDeleteDeviceObjects(backend.get());
    IHWResource::FreeDeadResource(backend.get());
    CRenderTestAccess::SetBackend(render, nullptr);
    CRenderTestAccess::SetWindow(render, nullptr);
    delete render;
  }
  bool Ready() const { return render && backend->DeviceObjectsReady(); }

  std::unique_ptr<scenegl_testing::TestWindow> window;
  std::unique_ptr<CGlxRender> backend;
  CRender* render = nullptr;
};

constexpr unsigned int kFrameWidth = 1920, kFrameHeight = 1080;

void BM_DynamicUpdateApply1920x1080(benchmark::State& state) {
  Renderer r;
  if (!r.Ready()) return state.SkipWithError("no headless OpenGL context");
  auto* texture = new CDynamicTexture(r.render);
  texture->Create(kFrameWidth, kFrameHeight, TEX_FMT_ARGB, TXHINT_DYNAMIC);
  std::vector<unsigned char> frame(static_cast<size_t>(kFrameWidth) * kFrameHeight * 4, 0x5A);
  const int length = static_cast<int>(frame.size());
  for (auto _ : state) {
    texture->Update(frame.data(), length, 0, 0, 0, 0, kFrameWidth * 4, kFrameWidth, kFrameHeight);
    texture->Apply(0);
    glFinish();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
  texture->Release();
}
BENCHMARK(BM_DynamicUpdateApply1920x1080)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr unsigned int kCellWidth = 2560, kCellHeight = 1600;

// Argument: the maximum cell size (0: the backend's largest texture).
void BM_CellTextureFrame2560x1600(benchmark::State& state) {
  Renderer r;
  if (!r.Ready()) return state.SkipWithError("no headless OpenGL context");
  auto* cells = new CAutoCellTexture(r.render);
  // 0 or 1024 from the registration below. At 1024 neither 2560 nor 1600 fits in one cell, so the
  // frame has to be divided.
  cells->SetMaxCellSize(static_cast<unsigned int>(state.range(0)));
  cells->Create(kCellWidth, kCellHeight, "ARGB");
  auto* image = new scenegl_testing::ImageBufferDouble(kCellWidth, kCellHeight, 4);
  // A first update outside the loop, so that first-time work is not counted.
  cells->Update(image);
  for (auto _ : state) {
    // The callback leaves the pixels alone, so no painting is timed.
    image->NewFrame([](std::vector<unsigned char>&) {});
    cells->Update(image);
    cells->Apply(0);
    // The cells are applied one by one after their parent, and only then does glFinish wait for
    // them all.
    for (CCelledDynamicTexture* cell : cells->Cells()) cell->Apply(0);
    glFinish();
  }
  cells->Release();
  image->Release();
}
BENCHMARK(BM_CellTextureFrame2560x1600)->Arg(0)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TexSubImage2560x1600(benchmark::State& state) {
  Renderer r;
  if (!r.Ready()) return state.SkipWithError("no headless OpenGL context");
  unsigned int width = kCellWidth, height = kCellHeight;
  void** texture = nullptr;
  if (r.backend->CreateTexture(texture, width, height, 0, TEX_FMT_ARGB) != 1)
    return state.SkipWithError("texture refused");
  std::vector<unsigned char> frame(static_cast<size_t>(kCellWidth) * kCellHeight * 4, 0x5A);
  for (auto _ : state) {
    // 16,384,000 bytes in one call, with a row pitch of 10,240.
    r.backend->UpdateTexture(texture, frame.data(), static_cast<unsigned int>(frame.size()), kCellWidth, kCellHeight,
                             TEX_FMT_BGRA, kCellWidth * 4, 0);
    glFinish();
  }
  r.backend->DeleteTexture(texture);
}
BENCHMARK(BM_TexSubImage2560x1600)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AsyncLoad3840x2160Png(benchmark::State& state) {
  Renderer r;
  if (!r.Ready()) return state.SkipWithError("no headless OpenGL context");
  // mkdtemp writes the final name over the X characters, so this must be a writable array, and
  // path can be built only after the call.
  char dir[] = "/tmp/vx_texture_bench_XXXXXX";
  if (!mkdtemp(dir)) return state.SkipWithError("no temporary directory");
  const std::string path = std::string(dir) + "/uhd.png";
  std::vector<unsigned char> pixels(static_cast<size_t>(3840) * 2160 * 4);
  // A varying pattern, since a single colour would compress to almost nothing and make decoding
  // too cheap. The cast keeps the low byte: i = 100 gives 3100 / 7 = 442, stored as 186.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 31 / 7);
  // Widening byte by byte is enough because the path is plain ASCII.
  const std::wstring wide(path.begin(), path.end());
  if (!SavePNGImage(wide.c_str(), pixels.data(), static_cast<long>(pixels.size()), 3840, 2160, 3840 * 4))
    return state.SkipWithError("PNG not written");
  auto* texture = new CFileTexture(r.render);
  for (auto _ : state) {
    texture->Create(wide.c_str(), 4096, 4096, nullptr, true);
    // Every iteration gets its own 30 seconds, so a load that never completes ends the benchmark
    // instead of hanging it. The wait yields the processor to the loader.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!texture->IsLoaded() && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
    // Tells a finished load from an expired limit; one that completes just as time runs out still
    // counts.
    if (!texture->IsLoaded()) {
      state.SkipWithError("the load did not finish");
      break;
    }
  }
  texture->Create(wide.c_str(), 4096, 4096, nullptr, false);  // no loader left running
  texture->Release();
  // The file goes first, as rmdir removes only an empty directory.
  unlink(path.c_str());
  rmdir(dir);
}
// Wall-clock time, because the loading happens away from the thread that waits.
BENCHMARK(BM_AsyncLoad3840x2160Png)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
