// A 10,000-operation interface frame (rectangles, text images, textures and
// nine-patches in pushed matrices): the time to record it on Python's side
// of the renderer, and to replay it through the handlers on llvmpipe
// (headless, 1280 x 720) beside the 16.7 ms of a frame at 60 Hz, and beside
// the same pixels drawn by plain OpenGL calls on the same context (the GL
// work itself, without the renderer).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "modules/common/py_compat.h"
#include "modules/scenegl/crender.h"
#include "modules/scenegl/texture_buffer.h"
#include "modules/scenegl/tests/glx_draw_support.h"

class CRenderTestAccess {
 public:
  static void SetBackend(CRender* r, IRender* backend) { r->m_pRender = backend; }
  static void SetWindow(CRender* r, void* window) { r->m_hWnd = window; }
  // The recorded words become the front; the side lists stay with the back.
  static void Swap(CRender* r) {
    r->m_vFront.swap(r->m_vBack);
    r->m_vBack.clear();
    r->m_nWritePos = 0;
  }
  static void Discard(CRender* r) {
    r->EmptyBackCoommand();
    r->m_vBack.clear();
    r->m_nWritePos = 0;
  }
  static void Replay(CRender* r) {
    for (CTexture*& slot : r->m_pTextures) slot = nullptr;
    r->m_bSlot0Ready = true;
    r->Replay(CRender::s_opHandlers);
  }
};

namespace {

constexpr int kWidth = 1280, kHeight = 720;
constexpr int kGroups = 1000;  // ten operations each

struct Scene {
  Scene() {
    if (!Py_IsInitialized()) Py_InitializeEx(0);
    std::string error;
    window = scenegl_testing::TestWindow::Headless(kWidth, kHeight, &error);
    if (!window) return;
    backend.reset(new CGlxRender);
    if (!scenegl_testing::CreateOn(*backend, window->Handle())) return;
    backend->InitDeviceObjects();
    backend->DxNotifyMove();
    render = new CRender;
    CRenderTestAccess::SetBackend(render, backend.get());
    CRenderTestAccess::SetWindow(render, window->Handle());
    std::vector<char> texels(64 * 32 * 4, static_cast<char>(0xC0));
    for (CBufferTexture*& t : textures) {
      t = new CBufferTexture(render);
      t->CreateFromRaw(texels.data(), static_cast<int>(texels.size()), 64, 32, "ARGB", true, nullptr, true);
    }
    textures[1]->SetMargin(8, 8, 8, 8);
  }
  ~Scene() {
    if (render) {
      CRenderTestAccess::Discard(render);
      for (CBufferTexture* t : textures) t->Release();
      backend->DeleteDeviceObjects();
      IHWResource::OnDeleteDeviceObjects(backend.get());
      IHWResource::FreeDeadResource(backend.get());
      CRenderTestAccess::SetBackend(render, nullptr);
      CRenderTestAccess::SetWindow(render, nullptr);
      delete render;
    }
  }
  bool Ready() const { return render != nullptr; }

  // Ten operations a group: a matrix, a colour, a texture and its
  // rectangle, a nine-patch, a text image and an untextured rectangle.
  void Record() {
    for (int i = 0; i < kGroups; ++i) {
      const float x = static_cast<float>((i * 37) % (kWidth - 128)), y = static_cast<float>((i * 53) % (kHeight - 64));
      render->PushMatrix();
      render->Translate(x, y);
      render->SetTexture(textures[0]);
      render->DrawRect(0, 0, 64, 32);
      render->SetTexture(textures[1]);
      render->DrawRect(0, 0, 120, 60);
      render->DrawString(0.4f, 0.6f, 64.4f, 32.6f);
      render->SetTexture(nullptr);
      render->DrawRect(2, 2, 10, 10);
      render->PopMatrix();
    }
  }

  std::unique_ptr<scenegl_testing::TestWindow> window;
  std::unique_ptr<CGlxRender> backend;
  CRender* render = nullptr;
  CBufferTexture* textures[2] = {};
};

Scene& Shared() {
  static Scene* scene = new Scene;
  return *scene;
}

void BM_RecordInterfaceFrame(benchmark::State& state) {
  Scene& scene = Shared();
  if (!scene.Ready()) {
    state.SkipWithError("no headless OpenGL");
    return;
  }
  for (auto _ : state) {
    scene.Record();
    CRenderTestAccess::Discard(scene.render);
  }
  state.counters["operations"] = kGroups * 10;
}
BENCHMARK(BM_RecordInterfaceFrame)->Unit(benchmark::kMicrosecond);

void BM_ReplayInterfaceFrame(benchmark::State& state) {
  Scene& scene = Shared();
  if (!scene.Ready()) {
    state.SkipWithError("no headless OpenGL");
    return;
  }
  scene.Record();
  CRenderTestAccess::Swap(scene.render);
  for (auto _ : state) {
    scenegl_testing::BeginPixelFrame(*scene.backend, kWidth, kHeight, ARGB(255, 0, 0, 0));
    CRenderTestAccess::Replay(scene.render);
    glFinish();
    scene.backend->DxEndRender();
  }
  state.counters["operations"] = kGroups * 10;
  state.counters["budget_ms"] = 16.7;
}
BENCHMARK(BM_ReplayInterfaceFrame)->Unit(benchmark::kMillisecond);

// One white fan of four vertices, as the backend draws a rectangle.
void Quad(float x1, float y1, float x2, float y2, float s1, float t1, float s2, float t2) {
  glBegin(GL_TRIANGLE_FAN);
  const float corners[4][4] = {{x1, y1, s1, t1}, {x2, y1, s2, t1}, {x2, y2, s2, t2}, {x1, y2, s1, t2}};
  for (const float* c : corners) {
    glColor4ub(255, 255, 255, 255);
    glTexCoord2f(c[2], c[3]);
    glVertex3f(c[0], c[1], 0.0f);
  }
  glEnd();
}

void Filter(GLint filter) {
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
}

void LoadTranslation(float x, float y) {
  Matrix44f m;
  m.m[12] = x;
  m.m[13] = y;
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(m.m);
}

// The frame the replay draws, as a program of its own would issue it: the
// same rectangles, nine-patch pieces and text image in immediate mode, each
// state change made once where the picture needs it.
void BM_PlainGlInterfaceFrame(benchmark::State& state) {
  Scene& scene = Shared();
  if (!scene.Ready()) {
    state.SkipWithError("no headless OpenGL");
    return;
  }
  std::vector<unsigned char> texels(64 * 32 * 4, 0xC0);
  GLuint names[2];
  glGenTextures(2, names);
  for (GLuint name : names) {
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 32, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
  }
  glBindTexture(GL_TEXTURE_2D, names[0]);
  Filter(GL_NEAREST);
  // Nine-patch edges: 8-pixel margins of the 64 x 32 picture on 120 x 60.
  const float xs[4] = {0, 8, 112, 120}, ys[4] = {0, 8, 52, 60};
  const float ss[4] = {0, 8.0f / 64, 56.0f / 64, 1}, ts[4] = {0, 8.0f / 32, 24.0f / 32, 1};
  for (auto _ : state) {
    scenegl_testing::BeginPixelFrame(*scene.backend, kWidth, kHeight, ARGB(255, 0, 0, 0));
    glActiveTexture(GL_TEXTURE0);
    for (int i = 0; i < kGroups; ++i) {
      const float x = static_cast<float>((i * 37) % (kWidth - 128)), y = static_cast<float>((i * 53) % (kHeight - 64));
      LoadTranslation(x, y);
      glEnable(GL_TEXTURE_2D);
      glBindTexture(GL_TEXTURE_2D, names[0]);
      Quad(0, 0, 64, 32, 0, 0, 1, 1);
      glBindTexture(GL_TEXTURE_2D, names[1]);
      Filter(GL_LINEAR);
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) Quad(xs[c], ys[r], xs[c + 1], ys[r + 1], ss[c], ts[r], ss[c + 1], ts[r + 1]);
      }
      // The text image on whole pixels, point-filtered.
      Filter(GL_NEAREST);
      LoadTranslation(0, 0);
      Quad(x + 0.0f, y + 1.0f, x + 64.0f, y + 33.0f, 0, 0, 1, 1);
      glDisable(GL_TEXTURE_2D);
      LoadTranslation(x, y);
      Quad(2, 2, 10, 10, 0, 0, 1, 1);
    }
    glFinish();
    scene.backend->DxEndRender();
  }
  glDeleteTextures(2, names);
  state.counters["operations"] = kGroups * 10;
  state.counters["budget_ms"] = 16.7;
}
BENCHMARK(BM_PlainGlInterfaceFrame)->Unit(benchmark::kMillisecond);

}  // namespace
