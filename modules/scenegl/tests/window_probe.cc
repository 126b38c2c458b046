#include "modules/scenegl/tests/window_probe.h"

#include <dlfcn.h>

ProbeWindow::ProbeWindow(const char* display, int width, int height) {
  // Mesa unloads its driver with the last display; kept loaded, whatever it
  // leaves behind stays reachable instead of leaking from a module gone.
  static void* const driver = dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
  (void)driver;
  if (display) {
    m_window = scenegl_testing::TestWindow::OnDisplay(display, width, height, &m_error);
  } else {
    m_window = scenegl_testing::TestWindow::Headless(width, height, &m_error);
  }
}

void* ProbeWindow::Handle() { return m_window ? m_window->Handle() : nullptr; }

CRenderTexture* NewRenderTarget(CRender* render, unsigned int width, unsigned int height, bool kept) {
  auto* target = new CRenderTexture(render);
  if (target->Create(width, height, TEX_FMT_ARGB, kept)) return target;
  target->Release();
  return nullptr;
}

CStereoRenderTexture* NewStereoTarget(CRender* render) { return new CStereoRenderTexture(render); }

long ReleaseTarget(IHWResource* target) {
  if (!target) return -1;
  IRender* backend = target->GetRender();
  const long count = target->Release();
  if (count == 0) IHWResource::FreeDeadResource(backend);
  return count;
}
