// The renderer entries that need more than one call of the renderer.
#include "modules/scenegl/crender_binding.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "modules/common/binding/pointer_object.h"
#include "modules/common/binding/type_registry.h"
#include "modules/common/py_compat.h"
#include "modules/scenegl/crender.h"
#include "modules/scenegl/render_texture.h"
#include "modules/wndmac/api/native_window.h"

namespace scenegl_binding {
namespace {

constexpr const char* kInterpolatorCapsule = "IInterpolator";

// False when the window module is loaded and does not know the handle.
bool KnownToWindowModule(void* window) {
  // Not imported here: while the window module is not loaded, the handle
  // cannot be one of its windows.
  PyObject* name = PyUnicode_FromString("_wndmac");
  PyObject* module = name ? PyImport_GetModule(name) : nullptr;
  Py_XDECREF(name);
  if (!module) {
    PyErr_Clear();
    return true;
  }
  PyObject* capsule = PyObject_GetAttrString(module, "_native_window_api");
  Py_DECREF(module);
  const auto* api = capsule ? static_cast<const wndmac::NativeWindowApi*>(
                                  PyCapsule_GetPointer(capsule, WNDMAC_NATIVE_WINDOW_API_CAPSULE))
                            : nullptr;
  Py_XDECREF(capsule);
  PyErr_Clear();
  if (!api || api->size < offsetof(wndmac::NativeWindowApi, is_window) + sizeof(api->is_window) ||
      !api->is_window) {
    return false;
  }
  return api->is_window(window);
}

void FreeFlippedCopy(void* copy) { CRenderTexture::ReleaseBuffer(static_cast<unsigned char*>(copy)); }

// Renderers whose deletion Python code asked for inside one of their
// entries, with the thread that asked; each goes when that thread's
// outermost entry of it returns. Not thread-local: the module is loaded at
// run time, and its dynamic thread storage is freed behind the checkers'
// backs as threads end.
std::mutex g_askedLock;
std::vector<std::pair<std::thread::id, const CRender*>> g_asked;
std::atomic<size_t> g_askedCount{0};

// Whether this thread asked for |render|'s deletion; forgets the request.
bool TakeAskedDeletion(const CRender* render) {
  if (g_askedCount.load() == 0) return false;
  std::lock_guard<std::mutex> lock(g_askedLock);
  const std::thread::id me = std::this_thread::get_id();
  for (auto it = g_asked.begin(); it != g_asked.end(); ++it) {
    if (it->first != me || it->second != render) continue;
    g_asked.erase(it);
    g_askedCount.store(g_asked.size());
    return true;
  }
  return false;
}

}  // namespace

RenderHold::~RenderHold() {
  if (!*m_hold) return;
  // Read before leaving: once out, another thread's deletion may go on.
  const std::shared_ptr<CallGate> gate = m_render->GetEntryGate();
  m_hold.reset();
  if (!gate->InsideOnThisThread() && TakeAskedDeletion(m_render)) delete m_render;
}

RenderHold RenderEntry(CRender* render, const char* entry) {
  CallGate::Hold hold = CallGate::Enter(render->GetEntryGate());
  if (!hold) std::fprintf(stderr, "%s: the renderer is being deleted; nothing done\n", entry);
  return RenderHold(render, std::move(hold));
}

void DeleteRender(CRender* render) {
  if (!render) return;
  if (render->GetEntryGate()->InsideOnThisThread()) {
    std::fprintf(stderr, "delete_CRender: asked inside an entry of the renderer; done once it returns\n");
    {
      std::lock_guard<std::mutex> lock(g_askedLock);
      g_asked.emplace_back(std::this_thread::get_id(), render);
      g_askedCount.store(g_asked.size());
    }
    return;
  }
  delete render;
}

bool Create(CRender* render, void* window, KClock* clock, int type, PyObject* options) {
  if (!KnownToWindowModule(window)) return false;
  return render->Create(window, clock, type, options);
}

void SetAnim(CRender* render, IInterpolator* interpolator, int offset) {
  if (!interpolator) return;
  PyObject* capsule = PyCapsule_New(interpolator, kInterpolatorCapsule, nullptr);
  if (!capsule) {
    PyErr_Clear();
    return;
  }
  render->SetAnim(capsule, offset);
  Py_DECREF(capsule);
}

long long GetDeviceWindow(CRender* render) {
  return static_cast<long long>(reinterpret_cast<intptr_t>(render->GetDeviceWindow()));
}

float GetFPS(CRender* render) {
  PERFORMANCE_INDICATOR perf;
  render->GetPerformanceIndicator(&perf);
  return static_cast<float>(perf.framesPerSecond);
}

PyObject* ListRenderCommands(CRender* render) {
  // Without a render thread nothing else touches the committed frame.
  if (!render->ThreadExists()) return render->ListRenderCommands();
  return render->SpyRenderCommands();
}

PyObject* GetRenderTextureData(CRender* render, CRenderTexture* target, bool flip) {
  unsigned char* pixels = nullptr;
  // The render thread may need the interpreter (animated values) meanwhile.
  Py_BEGIN_ALLOW_THREADS
  pixels = render->GetRenderTextureData(target, flip);
  Py_END_ALLOW_THREADS
  if (!pixels) Py_RETURN_NONE;
  vxwrap::TypeRecord* type = vxwrap::TypeQuery("_p_byte");
  if (!flip) {
    if (!type) Py_RETURN_NONE;
    return vxwrap::NewPointerObj(pixels, type, 0);
  }
  PyObject* owner = type ? vxwrap::NewValueHandle(pixels, type, FreeFlippedCopy) : nullptr;
  if (owner) return owner;
  FreeFlippedCopy(pixels);
  if (PyErr_Occurred()) return nullptr;
  Py_RETURN_NONE;
}

void DrawVideoEx(CRender* render, CTexture* video, float e, PyObject* left, PyObject* top, PyObject* right,
                 PyObject* bottom) {
  // Words: the operation, the texture and its interpolator, then the values.
  float v[4];
  render->ReadFloats({left, top, right, bottom}, 3, v);
  render->DrawVideoEx(video, v[0], v[1], v[2], v[3], e);
}

}  // namespace scenegl_binding
