// The renderer entries that need more than one call of the renderer.
#include "modules/scenegl/crender_binding.h"

#include <cstddef>
#include <cstdint>

#include "modules/common/py_compat.h"
#include "modules/scenegl/crender.h"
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

}  // namespace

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

void DrawLineEx(CRender* render, PyObject* x0, PyObject* y0, PyObject* x1, PyObject* y1, PyObject* width) {
  float v[5];
  render->ReadFloats({x0, y0, x1, y1, width}, 1, v);
  render->DrawLineEx(v[0], v[1], v[2], v[3], v[4]);
}

void DrawVideoEx(CRender* render, CTexture* video, float e, PyObject* left, PyObject* top, PyObject* right,
                 PyObject* bottom) {
  // Words: the operation, the texture and its interpolator, then the values.
  float v[4];
  render->ReadFloats({left, top, right, bottom}, 3, v);
  render->DrawVideoEx(video, v[0], v[1], v[2], v[3], e);
}

PyObject* DrawQuadWithCorners(CRender* render, PyObject* c0, PyObject* c1, PyObject* c2, PyObject* c3) {
  PyObject* corners[4] = {c0, c1, c2, c3};
  PyObject* a[20];
  for (int i = 0; i < 4; ++i) {
    if (!PyTuple_Check(corners[i]) || PyTuple_GET_SIZE(corners[i]) != 5) {
      PyErr_Format(PyExc_TypeError, "in method 'CRender_DrawQuadWithTexCoord', corner %d is not a tuple of five values",
                   i + 1);
      return nullptr;
    }
    for (int k = 0; k < 5; ++k) a[i * 5 + k] = PyTuple_GET_ITEM(corners[i], k);
  }
  render->DrawQuadWithTexCoord(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12],
                               a[13], a[14], a[15], a[16], a[17], a[18], a[19]);
  Py_RETURN_NONE;
}

}  // namespace scenegl_binding
