#include "modules/scenegl/tests/window_probe.h"

#include "modules/common/py_compat.h"
#include "modules/scenegl/testing/image_buffer_double.h"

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

long RefCountOf(IHWResource* resource) { return resource ? resource->GetRefCount() : -1; }

IImageBuffer* NewImageBuffer(unsigned int width, unsigned int height, unsigned int bytesPerPixel) {
  auto* buffer = new scenegl_testing::ImageBufferDouble(width, height, bytesPerPixel);
  buffer->SetHint("TextureEmpty", 0);
  return buffer;
}

PyObject* ImageBufferPixels(IImageBuffer* buffer) {
  if (!buffer) Py_RETURN_NONE;
  const auto& pixels = static_cast<scenegl_testing::ImageBufferDouble*>(buffer)->Pixels();
  return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(pixels.data()),
                                   static_cast<Py_ssize_t>(pixels.size()));
}

long ReleaseImageBuffer(IImageBuffer* buffer) { return buffer ? static_cast<long>(buffer->Release()) : -1; }
