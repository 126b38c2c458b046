#include "modules/scenegl/tests/window_probe.h"

ProbeWindow::ProbeWindow(const char* display, int width, int height) {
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

CStereoRenderTexture* NewStereoTarget(CRender* render, unsigned int width, unsigned int height) {
  auto* target = new CStereoRenderTexture(render);
  if (target->Create(width, height)) return target;
  target->Release();
  return nullptr;
}

long ReleaseTarget(IHWResource* target) { return target ? target->Release() : -1; }
