// The OpenGL backend's drawing on llvmpipe (headless, 1280 x 720): a frame
// of 1,000 textured rect primitives and one of a 64 x 128 sphere mesh, each
// beside plain glDrawArrays of the same vertices in the same run (the
// budget of a frame at 60 Hz is 16.7 ms); and the time to generate that
// sphere and a gridded cube of 64.
#include <GL/gl.h>
#include <GL/glext.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "modules/scenegl/glx_render.h"
#include "modules/scenegl/surface_meshes.h"
#include "modules/scenegl/tests/glx_draw_support.h"
#include "modules/scenegl/tests/glx_mesh_support.h"

namespace {

using scenegl_testing::BorrowingRenderer;
using scenegl_testing::PixelProjection;

// Times frames drawn through CGlxRender against the same vertices submitted as OpenGL client
// arrays, and times two mesh generators by themselves. Each benchmark builds its own Backend and
// gives up through SkipWithError when Ready is false. The drawing loops all run BeginFrame, then
// the draws, then DxEndRender, so both halves of a comparison carry the same clear, matrices and
// texture. The sphere loops add SphereView after BeginFrame, because BeginFrame sets the view and
// projection afresh for every frame.
constexpr int kWidth = 1280, kHeight = 720;
constexpr int kRects = 1000;

// Owns the context, the renderer and one bound texture. The constructor returns at the first step
// that fails and leaves the later members null, which is what Ready and the destructor test.
// Members are destroyed in reverse order, so the window outlives the renderer made on its handle.
struct Backend {
  Backend() {
    std::string error;
    window = scenegl_testing::TestWindow::Headless(kWidth, kHeight, &error);
    if (!window) return;
    render.reset(new CGlxRender);
    scenegl_testing::CreateOn(*render, window->Handle());
    render->InitDeviceObjects();
    render->DxNotifyMove();
    if (!render->DeviceObjectsReady()) return;
    renderer.reset(new BorrowingRenderer(render.get()));
    unsigned int w = 64, h = 64;
    render->CreateTexture(texture, w, h, 0, TEX_FMT_ARGB);
    // 64 * 64 * 4 = 16,384 bytes with a row pitch of 256. Every byte is equal, so the channel
    // order has no effect on the picture.
    std::vector<unsigned char> texels(64 * 64 * 4, 0xC0);
    render->UpdateTexture(texture, texels.data(), static_cast<unsigned int>(texels.size()), 64, 64, TEX_FMT_ARGB,
                          64 * 4, 0);
  }
  ~Backend() {
    // The BorrowingRenderer was built from the raw pointer of render, so it goes first. The
    // texture is unbound from stage 0 before it is deleted, and the device objects go last, while
    // the window still exists.
    renderer.reset();
    if (render) {
      render->SetTexture(0, nullptr);
      if (texture) render->DeleteTexture(texture);
      render->DeleteDeviceObjects();
    }
  }
  bool Ready() const { return renderer && texture; }
  void BeginFrame() {
    render->DxBeginRender();
    Matrix44f identity;
    Matrix44f projection = PixelProjection(kWidth, kHeight);
    render->SetProjTransform(&projection);
    render->SetViewTransform(&identity);
    render->SetWorldTransform(&identity);
    ARGB black(255, 0, 0, 0);
    render->ClearColor(0, nullptr, &black);
    render->SetTexture(0, texture);
    render->SetTextureLinearFilter(0);
  }

  std::unique_ptr<scenegl_testing::TestWindow> window;
  std::unique_ptr<CGlxRender> render;
  std::unique_ptr<BorrowingRenderer> renderer;
  void** texture = nullptr;
};

// Four corners per rectangle, in order round its edge so that they form a fan. For i = 40, x =
// 1480 % 1216 = 264 and y = 2120 % 656 = 152. The remainders keep a 64-pixel square inside the
// frame: the largest x is 1215, which ends at 1279.
std::vector<Rect2DGeometry> Rects() {
  std::vector<Rect2DGeometry> v;
  for (int i = 0; i < kRects; ++i) {
    const float x = static_cast<float>((i * 37) % (kWidth - 64)), y = static_cast<float>((i * 53) % (kHeight - 64));
    const unsigned long c = 0xFF808080ul;
    v.push_back({x, y, 0, c, 0, 0});
    v.push_back({x + 64, y, 0, c, 1, 0});
    v.push_back({x + 64, y + 64, 0, c, 1, 1});
    v.push_back({x, y + 64, 0, c, 0, 1});
  }
  return v;
}

void BM_RectPrimitives1000(benchmark::State& state) {
  Backend backend;
  if (!backend.Ready()) return state.SkipWithError("no headless OpenGL context");
  std::vector<Rect2DGeometry> rects = Rects();
  for (auto _ : state) {
    backend.BeginFrame();
    // Rectangle i starts at element i * 4, so the last one, 999, uses elements 3996 to 3999.
    for (int i = 0; i < kRects; ++i) backend.render->DxDrawRectPrimitive(&rects[static_cast<size_t>(i) * 4], 2);
    backend.render->DxEndRender();
  }
}
// Wall-clock time is used because llvmpipe rasterises on worker threads, whose work the main
// thread's CPU time would leave out.
BENCHMARK(BM_RectPrimitives1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same 4,000 vertices from one client array, one draw call per rect.
void BM_PlainDrawArrays1000(benchmark::State& state) {
  Backend backend;
  if (!backend.Ready()) return state.SkipWithError("no headless OpenGL context");
  std::vector<float> vertices;
  for (const Rect2DGeometry& v : Rects()) {
    // Nine floats, 36 bytes: position at 0, colour at 3, texture coordinates at 7. The stride and
    // offsets of the pointer calls below depend on this layout. The conversion is done before the
    // loop so that it is not timed.
    const float row[9] = {v.x, v.y, v.z, 0.5f, 0.5f, 0.5f, 1.0f, v.u, v.v};
    vertices.insert(vertices.end(), row, row + 9);
  }
  for (auto _ : state) {
    backend.BeginFrame();
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // These are addresses in client memory, which OpenGL takes as such only while no buffer is
    // bound to GL_ARRAY_BUFFER. The vector must not grow after this, or the addresses would
    // dangle.
    glVertexPointer(3, GL_FLOAT, 36, vertices.data());
    glColorPointer(4, GL_FLOAT, 36, vertices.data() + 3);
    glTexCoordPointer(2, GL_FLOAT, 36, vertices.data() + 7);
    for (int i = 0; i < kRects; ++i) glDrawArrays(GL_TRIANGLE_FAN, i * 4, 4);
    // The arrays are switched off again so that they do not stay enabled for the renderer's own
    // calls in the next frame.
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    backend.render->DxEndRender();
  }
}
BENCHMARK(BM_PlainDrawArrays1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Moves the origin to the middle of the frame, (640, 360). Call it after BeginFrame, which would
// otherwise overwrite both matrices.
void SphereView(Backend& backend) {
  Matrix44f view;
  view.translate(kWidth / 2.0f, kHeight / 2.0f, 0);
  backend.render->SetViewTransform(&view);
  Matrix44f projection = PixelProjection(kWidth, kHeight);
  // Scales depth to suit the 300 given to the sphere's Create: a z of 150 contributes 0.5 to
  // clip-space z and a z of 300 contributes 1, so the near and far sides are not clipped.
  projection.m[10] = 1.0f / 300.0f;
  backend.render->SetProjTransform(&projection);
}

void BM_SphereMesh64x128(benchmark::State& state) {
  Backend backend;
  if (!backend.Ready()) return state.SkipWithError("no headless OpenGL context");
  CSphereMesh sphere(backend.renderer->get(), 0);
  if (sphere.Create(300, 64, 128, false, "PCU") != 1) return state.SkipWithError("sphere refused");
  for (auto _ : state) {
    backend.BeginFrame();
    SphereView(backend);
    sphere.Render(ARGB());
    backend.render->DxEndRender();
  }
  // Runs while backend, declared earlier, is still alive.
  sphere.FreeResource();
}
BENCHMARK(BM_SphereMesh64x128)->Unit(benchmark::kMillisecond)->UseRealTime();

// The sphere's strip expanded to one vertex array, fixed function.
void BM_PlainSphereDrawArrays(benchmark::State& state) {
  Backend backend;
  if (!backend.Ready()) return state.SkipWithError("no headless OpenGL context");
  CSphereMesh sphere(backend.renderer->get(), 0);
  if (sphere.Create(300, 64, 128, false, "PCU") != 1) return state.SkipWithError("sphere refused");
  PyObject* data = sphere.GetData();
  const char* vertexBytes = nullptr;
  const char* indexBytes = nullptr;
  Py_ssize_t vertexLength = 0, indexLength = 0;
  int vertexCount = 0, indexCount = 0;
  // The y# results point into bytes objects held by the tuple, so data has to be kept until the
  // strip has been copied out.
  if (!data || !PyArg_ParseTuple(data, "y#iy#i", &vertexBytes, &vertexLength, &vertexCount, &indexBytes, &indexLength,
                                 &indexCount)) {
    return state.SkipWithError("no data");
  }
  std::vector<float> strip;
  for (int k = 0; k < indexCount; ++k) {
    int index;
    // Replaces each index by the vertex it names, 36 bytes apart: index 5 is read from byte 180.
    // Shared vertices are therefore repeated, and the strip has exactly indexCount vertices.
    std::memcpy(&index, indexBytes + k * 4, 4);
    const float* v = reinterpret_cast<const float*>(vertexBytes + static_cast<size_t>(index) * 36);
    strip.insert(strip.end(), v, v + 9);
  }
  Py_DECREF(data);
  for (auto _ : state) {
    backend.BeginFrame();
    SphereView(backend);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_FLOAT, 36, strip.data());
    glColorPointer(4, GL_FLOAT, 36, strip.data() + 3);
    glTexCoordPointer(2, GL_FLOAT, 36, strip.data() + 7);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, indexCount);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    backend.render->DxEndRender();
  }
}
BENCHMARK(BM_PlainSphereDrawArrays)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GenerateSphere64x128(benchmark::State& state) {
  Backend backend;
  if (!backend.Ready()) return state.SkipWithError("no headless OpenGL context");
  CSphereMesh sphere(backend.renderer->get(), 0);
  // Nothing is drawn, so no frame is opened. From the second iteration on, Create runs on an
  // object that has already been through it, and DoNotOptimize keeps the result in use.
  for (auto _ : state) benchmark::DoNotOptimize(sphere.Create(300, 64, 128, false, "PNU"));
}
BENCHMARK(BM_GenerateSphere64x128)->Unit(benchmark::kMicrosecond);

void BM_GenerateGridCube64(benchmark::State& state) {
  Backend backend;
  if (!backend.Ready()) return state.SkipWithError("no headless OpenGL context");
  CGridCubeMesh cube(backend.renderer->get(), 0);
  for (auto _ : state) benchmark::DoNotOptimize(cube.Create(10, 64, "PCU EquiAngular", 0.001f));
}
BENCHMARK(BM_GenerateGridCube64)->Unit(benchmark::kMicrosecond);

}  // namespace
