// Three frames with nested scratch targets on a headless window, each step
// opened by a debug marker: the program the render-target trace test runs
// under apitrace. The second frame asks for the same sizes, the third for a
// new inner size.
#include <GL/gl.h>
#include <GL/glext.h>

#include "modules/scenegl/tests/texture_support.h"

namespace {

void Step(const char* name) {
  glDebugMessageInsert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_MARKER, 1, GL_DEBUG_SEVERITY_NOTIFICATION, -1, name);
}

}  // namespace

int main() {
  using namespace scenegl_testing;
  Py_InitializeEx(0);
  std::string error;
  auto window = TestWindow::Headless(64, 64, &error);
  if (!window) {
    fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  CGlxRender backend;
  if (!CreateOn(backend, window->Handle())) return 1;
  backend.InitDeviceObjects();
  if (!backend.DeviceObjectsReady()) return 1;
  backend.DxNotifyMove();
  auto* render = new CRender;
  CRenderTestAccess::SetBackend(render, &backend);
  CRenderTestAccess::SetWindow(render, window->Handle());
  const char* steps[] = {"first-frame", "same-sizes", "new-inner-size"};
  const int inner[] = {16, 16, 24};
  for (int i = 0; i < 3; ++i) {
    Step(steps[i]);
    render->IdentityWorld();
    render->BeginRenderToTexture(32, 32, 255, 255, 0, 0);
    render->BeginRenderToTexture(inner[i], 16, 255, 0, 255, 0);
    render->EndRenderToTexture();
    render->EndRenderToTexture();
    render->DrawRenderToTexture(0, 0, 32, 32);
    BeginPixelFrame(backend, 64, 64, ARGB(255, 0, 0, 0));
    CRenderTestAccess::Play(render);
    backend.DxEndRender();
  }
  Step("end");
  render->ReleaseScratchTargets();
  backend.DeleteDeviceObjects();
  IHWResource::OnDeleteDeviceObjects(&backend);
  IHWResource::FreeDeadResource(&backend);
  CRenderTestAccess::SetBackend(render, nullptr);
  CRenderTestAccess::SetWindow(render, nullptr);
  delete render;
  Py_FinalizeEx();
  return 0;
}
