// Video on llvmpipe (headless): frames per second of the presenter's
// conversion of a 1920 x 1080 frame to RGB per source layout, beside
// ffmpeg's swscale for the same conversion (timed ffmpeg runs); wake-ups
// per second of a playing presenter whose source has no frames; bytes
// uploaded in the frame after one 32 x 32 atlas icon changed.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "modules/common/py_compat.h"
#include "modules/scenegl/crender.h"
#include "modules/scenegl/gl_presenter.h"
#include "modules/scenegl/glx_render.h"
#include "modules/scenegl/platform/window_glue.h"
#include "modules/scenegl/testing/test_window.h"
#include "modules/scenegl/texture_atlas.h"
#include "modules/scenegl/tests/presenter_support.h"

class CRenderTestAccess {
 public:
  static void SetBackend(CRender* r, IRender* backend) { r->m_pRender = backend; }
  static void SetWindow(CRender* r, void* window) { r->m_hWnd = window; }
};

namespace {

constexpr int kW = 1920;
constexpr int kH = 1080;

struct Layout {
  uint32_t code;
  const char* pixFmt;  // ffmpeg's name of the same bytes
};
const Layout kLayouts[] = {{1, "uyvy422"}, {2, "yuyv422"}, {3, "yuv420p"}, {4, "bgra"}, {5, "nv12"}, {6, "yuv420p"}};

// A 1080p picture of |code| filled with a ramp, as the source hands it out.
void Fill(scenegl_testing::ScriptedSource& source, uint32_t code) {
  const int q = (kW / 2) * (kH / 2);
  std::vector<uint8_t> bytes;
  std::vector<int64_t> offsets{0};
  std::vector<int> pitches;
  switch (code) {
    case 1:
    case 2:
      bytes.resize(static_cast<size_t>(kW) * kH * 2);
      pitches = {kW * 2};
      break;
    case 4:
      bytes.resize(static_cast<size_t>(kW) * kH * 4);
      pitches = {kW * 4};
      break;
    case 5:
      bytes.resize(static_cast<size_t>(kW) * kH * 3 / 2);
      offsets = {0, kW * kH};
      pitches = {kW, kW};
      break;
    default:
      bytes.resize(static_cast<size_t>(kW) * kH * 3 / 2);
      offsets = {0, kW * kH, kW * kH + q};
      pitches = {kW, kW / 2, kW / 2};
      break;
  }
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  source.SetPicture(code, kW, kH, std::move(bytes), offsets, pitches);
}

// A small headless window; null, with the benchmark skipped, when EGL
// refuses.
std::unique_ptr<scenegl_testing::TestWindow> Window(benchmark::State& state) {
  std::string error;
  auto window = scenegl_testing::TestWindow::Headless(16, 16, &error);
  if (!window) state.SkipWithError(error.c_str());
  return window;
}

void BM_PresenterToRgb(benchmark::State& state) {
  const Layout& layout = kLayouts[state.range(0)];
  auto window = Window(state);
  if (!window) return;
  scenegl_testing::ScriptedSource source;
  Fill(source, layout.code);
  GLPresenter* presenter = CreateGLPresenter(&source);
  presenter->Backdoor(0, window->Handle());
  presenter->notifyPlaybackState(0);
  scenegl::MakeCurrent(window->Record());
  std::vector<uint8_t> pixel(static_cast<size_t>(kW) * kH * 4);
  for (auto _ : state) {
    // One frame: pulled, uploaded, converted, flushed.
    presenter->notifyPlaybackState(0);
  }
  // The last frame finished before the clock stops counting.
  presenter->GetCurrentImage(pixel.data());
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(std::string("layout ") + std::to_string(layout.code));
  presenter->Release();
}
BENCHMARK(BM_PresenterToRgb)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime();

// Seconds of one ffmpeg run over |frames| frames of |raw| in |pixFmt|,
// converted to |outFmt|.
double FfmpegSeconds(const std::string& raw, const std::string& pixFmt, const std::string& outFmt, int frames) {
  const std::string command = "ffmpeg -v error -stream_loop " + std::to_string(frames - 1) +
                              " -f rawvideo -pix_fmt " + pixFmt + " -s 1920x1080 -i " + raw + " -pix_fmt " + outFmt +
                              " -f null - 2>&1";
  const auto start = std::chrono::steady_clock::now();
  FILE* pipe = popen(command.c_str(), "r");
  char line[512];
  while (pipe && fgets(line, sizeof(line), pipe)) {
  }
  if (pipe) pclose(pipe);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// ffmpeg's swscale converting 21 frames of the same layout to rgb24, less
// a run that reads one frame and converts nothing (ffmpeg's start).
constexpr int kFfmpegFrames = 21;

void BM_FfmpegSwscaleToRgb(benchmark::State& state) {
  const Layout& layout = kLayouts[state.range(0)];
  char dir[] = "/tmp/vx_video_bench_XXXXXX";
  if (!mkdtemp(dir)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string raw = std::string(dir) + "/frame.raw";
  {
    // The bytes the presenter converts, in the same layout.
    scenegl_testing::ScriptedSource source;
    Fill(source, layout.code);
    zorvik::_VIDEO_FRAME frame = {};
    source.getSample(&frame);
    const size_t bytes = layout.code == 1 || layout.code == 2 ? static_cast<size_t>(kW) * kH * 2
                         : layout.code == 4                   ? static_cast<size_t>(kW) * kH * 4
                                                              : static_cast<size_t>(kW) * kH * 3 / 2;
    FILE* out = std::fopen(raw.c_str(), "wb");
    if (out) {
      std::fwrite(frame.data, 1, bytes, out);
      std::fclose(out);
    }
    source.delSample(&frame);
  }
  const double baseline = FfmpegSeconds(raw, layout.pixFmt, layout.pixFmt, 1);
  double perFrame = 0;
  for (auto _ : state) {
    const double seconds = FfmpegSeconds(raw, layout.pixFmt, "rgb24", kFfmpegFrames);
    perFrame = std::max(1e-6, (seconds - baseline) / (kFfmpegFrames - 1));
    state.SetIterationTime(perFrame);
  }
  state.counters["frames_per_second"] = 1 / perFrame;
  state.SetLabel(layout.pixFmt);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_FfmpegSwscaleToRgb)->DenseRange(0, 5)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A playing presenter whose source never has a frame polls once a
// millisecond.
void BM_PresenterIdleWakeups(benchmark::State& state) {
  auto window = Window(state);
  if (!window) return;
  scenegl_testing::ScriptedSource source;
  Fill(source, 4);
  source.SetFrames(false);
  GLPresenter* presenter = CreateGLPresenter(&source);
  presenter->Backdoor(0, window->Handle());
  presenter->notifyPlaybackState(0);
  presenter->notifyPlaybackState(1);
  double rate = 0;
  for (auto _ : state) {
    const uint64_t before = presenter->WorkerWakeups();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rate = static_cast<double>(presenter->WorkerWakeups() - before) / seconds;
  }
  state.counters["wakeups_per_second"] = rate;
  presenter->notifyPlaybackState(3);
  presenter->Release();
}
BENCHMARK(BM_PresenterIdleWakeups)->Iterations(1)->Unit(benchmark::kMillisecond);

// One icon of a full page changes: the next frame uploads its page whole.
void BM_AtlasIconChange(benchmark::State& state) {
  if (!Py_IsInitialized()) Py_InitializeEx(0);
  std::string error;
  auto window = scenegl_testing::TestWindow::Headless(64, 64, &error);
  if (!window) {
    state.SkipWithError(error.c_str());
    return;
  }
  auto backend = std::make_unique<CGlxRender>();
  backend->Create(window->Handle(), false, false, true, false, false, 0, 0, 0, 0, 0, 0, false, false, false, false,
                  false, false, false);
  backend->InitDeviceObjects();
  auto* render = new CRender;
  CRenderTestAccess::SetBackend(render, backend.get());
  CRenderTestAccess::SetWindow(render, window->Handle());
  std::vector<CAutoPackTexture32*> icons;
  std::vector<char> pixels(32 * 32 * 4, 0x40);
  for (int i = 0; i < 256; ++i) {
    icons.push_back(new CAutoPackTexture32(render));
    icons.back()->UploadData(pixels.data(), static_cast<int>(pixels.size()), 32, 32);
  }
  CAutoPackTexture32::UpdatePackedTexture(backend.get());
  uint64_t bytes = 0;
  for (auto _ : state) {
    pixels[0] = static_cast<char>(pixels[0] + 1);
    icons[17]->UploadData(pixels.data(), static_cast<int>(pixels.size()), 32, 32);
    bytes = CAutoPackTexture32::UpdatePackedTexture(backend.get());
  }
  state.counters["bytes_per_frame"] = static_cast<double>(bytes);
  for (CAutoPackTexture32* icon : icons) icon->Release();
  CAutoPackTexture32::DeletePackedTexture(backend.get());
  backend->DeleteDeviceObjects();
  IHWResource::OnDeleteDeviceObjects(backend.get());
  IHWResource::FreeDeadResource(backend.get());
  CRenderTestAccess::SetBackend(render, nullptr);
  CRenderTestAccess::SetWindow(render, nullptr);
  delete render;
}
BENCHMARK(BM_AtlasIconChange)->Unit(benchmark::kMicrosecond);

}  // namespace
