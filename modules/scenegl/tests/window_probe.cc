#include "modules/scenegl/tests/window_probe.h"

#include "modules/scenegl/crender.h"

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

CStereoRenderTexture* NewStereoTarget(CRender* render) { return new CStereoRenderTexture(render); }

long ReleaseTarget(IHWResource* target) {
  if (!target) return -1;
  IRender* backend = target->GetRender();
  const long count = target->Release();
  if (count == 0) IHWResource::FreeDeadResource(backend);
  return count;
}

IRender* BackendOf(CRender* render) { return render ? render->GetRenderer() : nullptr; }

LPCWSTR* ResourceName() {
  static LPCWSTR name = L"effects/light";
  return &name;
}
