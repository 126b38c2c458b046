/*
 * Makes windows, render targets, image buffers and frame sinks for tests, and hands them out as
 * plain pointers that the caller gives back through the matching release function. Those functions
 * return the references left, or -1 for a null pointer, so a test can follow ownership by number.
 * Image buffers are cast back to the test double without a check, so only buffers made by
 * NewImageBuffer() may be passed in.
 */
#include "modules/scenegl/tests/window_probe.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

#include "modules/scenegl/crender.h"
#include "modules/scenegl/testing/image_buffer_double.h"
#include "modules/scenegl/tests/sink_double.h"

namespace {

class OwnedSink final : public scenegl_testing::RecordingSink {
 public:
  OwnedSink(int w, int h) {
    // The creator holds the first reference, so one Release() without any AddRef() destroys the
    // sink.
    refs = 1;
    width = w;
    height = h;
  }
  vesk::ULONG Release() override {
    // The count is kept in a local because no member may be touched after the delete.
    const vesk::ULONG left = RecordingSink::Release();
    if (left == 0) delete this;
    return left;
  }
};

}  // namespace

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
  // The backend is fetched first, as the target may no longer exist after Release().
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

bool FillImageBuffer(IImageBuffer* buffer, const char* bytes, int length) {
  if (!buffer || !bytes || length < 0) return false;
  // A shorter input leaves the rest of the pixels as they were, and a longer one is cut: 20 bytes
  // into a 16-byte buffer copy 16.
  static_cast<scenegl_testing::ImageBufferDouble*>(buffer)->NewFrame([&](std::vector<unsigned char>& pixels) {
    std::memcpy(pixels.data(), bytes, std::min(pixels.size(), static_cast<size_t>(length)));
  });
  return true;
}

long ReleaseImageBuffer(IImageBuffer* buffer) { return buffer ? static_cast<long>(buffer->Release()) : -1; }

PyObject* ImageBufferPixels(IImageBuffer* buffer) {
  const auto& pixels = static_cast<scenegl_testing::ImageBufferDouble*>(buffer)->Pixels();
  return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(pixels.data()),
                                   static_cast<Py_ssize_t>(pixels.size()));
}

vesk::IAllocator* NewFrameSink(int width, int height) { return new OwnedSink(width, height); }

long ReleaseFrameSink(vesk::IAllocator* sink) { return sink ? static_cast<long>(sink->Release()) : -1; }

PyObject* CellOffset(CAutoCellTexture* texture) {
  unsigned int x = 0, y = 0;
  texture->GetOffset(x, y);
  return Py_BuildValue("(II)", x, y);
}

IRender* BackendOf(CRender* render) { return render ? render->GetRenderer() : nullptr; }

LPCWSTR* ResourceName() {
  // Static, because the caller gets the address of the pointer itself, which must stay valid after
  // the return.
  static LPCWSTR name = L"effects/light";
  return &name;
}
