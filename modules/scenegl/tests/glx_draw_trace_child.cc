// Drawing steps of the OpenGL backend on a headless window, each opened by a
// debug marker naming it: the program the drawing trace test runs under
// apitrace.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

#include "modules/scenegl/effect.h"
#include "modules/scenegl/tests/glx_draw_support.h"

namespace {

// Runs a fixed sequence of backend calls on a 64 x 48 headless window and inserts a named debug
// marker before each group, so a trace can be cut into steps at the markers. The trace test looks
// steps up by name and expects ten, so names and count must stay in line with it. Bindings carry
// over from one step to the next, which makes the order matter. Failed setup exits with 1, while
// the deliberately broken shaders do not change the exit code.
void Step(const char* name) {
  glDebugMessageInsert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_MARKER, 1, GL_DEBUG_SEVERITY_NOTIFICATION, -1, name);
}

// Wraps a native 4 x 4 texture for calls that want a CTexture. It takes over the caller's
// reference and releases it on destruction.
class Texture : public CTexture {
 public:
  Texture(CGlxRender* backend, void** native) : CTexture(nullptr, 0), m_backend(backend) {
    m_pTexture = native;
    m_nWidth = m_nHeight = 4;
  }
  ~Texture() override { CGlxTexture::From(m_pTexture)->Release(); }
  bool Apply(int slot) override {
    m_backend->ApplyTexture(slot, this);
    return true;
  }

 private:
  CGlxRender* m_backend;
};

}  // namespace

int main() {
  using namespace scenegl_testing;
  std::string error;
  auto window = TestWindow::Headless(64, 48, &error);
  if (!window) {
    fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  CGlxRender render;
  if (!CreateOn(render, window->Handle())) return 1;
  render.InitDeviceObjects();
  if (!render.DeviceObjectsReady()) return 1;
  render.DxNotifyMove();
  render.DxBeginRender();

  Step("viewport");
  void** tall = nullptr;
  unsigned int width = 128, height = 600;
  if (render.CreateTexture(tall, width, height, TXHINT_RENDERTARGET, TEX_FMT_ARGB) != 1) return 1;
  {
    WrappedTarget target(tall, 128, 600);
    render.BeginRenderTexture(&target);
    // The rectangle counts from the top of the 600-high target and OpenGL from the bottom, so the
    // trace must show y = 600 - 0 - 50 = 550.
    VESKVIEWPORT viewport{0, 0, 100, 50, 0.0f, 1.0f};
    render.SetViewport(&viewport);
    render.EndRenderTexture();
  }

  Step("premultiplied");
  // With the flag set, red 255 at alpha 128 should reach OpenGL as 128. It is cleared after the
  // draw so that later steps blend normally.
  render.SetTextureAlphaPremultiplied(0, true);
  Rect2DGeometry quad[4] = {{0, 0, 0, 0x80FF0000ul, 0, 0},
                            {8, 0, 0, 0x80FF0000ul, 1, 0},
                            {8, 8, 0, 0x80FF0000ul, 1, 1},
                            {0, 8, 0, 0x80FF0000ul, 0, 1}};
  render.DxDrawRectPrimitive(quad, 2);
  render.SetTextureAlphaPremultiplied(0, false);

  Step("draw-texture");
  void** native = nullptr;
  width = height = 4;
  if (render.CreateTexture(native, width, height, 0, TEX_FMT_ARGB) != 1) return 1;
  {
    Texture texture(&render, native);
    render.DrawTexture(&texture, 0, 0, 4, 4, 0, 0, 4, 4);
    // Unbinds while the wrapper still owns its reference; the wrapper releases it at the end of
    // the scope, inside this step.
    render.SetTexture(0, nullptr);
  }

  Step("unbind-unit-3");
  void** held = nullptr;
  width = height = 4;
  if (render.CreateTexture(held, width, height, 0, TEX_FMT_ARGB) != 1) return 1;
  // Unit 0 gets a texture first so that the trace can show it surviving the unbinding of unit 3.
  // It stays bound until the end step.
  render.SetTexture(0, held);
  render.SetTexture(3, nullptr);

  Step("world-then-push");
  const char source[] =
      "uniform mat4 g_mWorld;\n"
      "void main() { gl_FragColor = vec4(g_mWorld[3][0], 0.0, 0.0, 1.0); }\n";
  CEffect effect(static_cast<IRender*>(&render), 0);
  effect.Create(source, static_cast<int>(sizeof(source) - 1));
  if (!effect.Prepare()) return 1;
  Matrix44f world;
  // The 7 lands in element 12 of the matrix, which the shader reads as g_mWorld[3][0]. Using it in
  // the output keeps the uniform from being optimised away.
  world.translate(7.0f, 0.0f, 0.0f);
  render.SetWorldTransform(&world);
  // A marker of its own separates the matrix upload caused by the push from the earlier setter,
  // which must set no uniform.
  Step("push");
  render.PushEffect(&effect);
  render.PopEffect(false);

  Step("fragment-only");
  CEffect fragmentOnly(static_cast<IRender*>(&render), 0);
  fragmentOnly.CreateFromResource(L"RESOURCE_CLEARTYPE_FX1");
  fragmentOnly.Prepare();

  Step("broken-fragment");
  const char broken[] = "void main() { gl_FragColor = nonsense; }\n";
  CEffect bad(static_cast<IRender*>(&render), 0);
  bad.Create(broken, static_cast<int>(sizeof(broken) - 1));
  // Failure is expected, so the result is not tested; the trace shows which OpenGL calls were
  // made.
  bad.Prepare();

  Step("broken-vertex");
  const char badVertex[] = "void main() { gl_Position = nonsense; }\n";
  const char red[] = "void main() { gl_FragColor = vec4(1.0); }\n";
  CEffect badStage(static_cast<IRender*>(&render), 0);
  // The vertex text comes first and the valid fragment text second, so both shaders exist when the
  // vertex stage fails and both must be deleted.
  badStage.Create(badVertex, static_cast<int>(sizeof(badVertex) - 1), red, static_cast<int>(sizeof(red) - 1));
  badStage.Prepare();

  // Closes the previous step, so the deletions below are not counted among those of the broken
  // vertex stage.
  Step("end");
  render.SetTexture(0, nullptr);
  render.DeleteTexture(held);
  render.DxEndRender();
  render.DeleteDeviceObjects();
  return 0;
}
