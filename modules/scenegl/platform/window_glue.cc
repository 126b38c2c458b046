#include "modules/scenegl/platform/window_glue.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstddef>
#include <cstring>

namespace scenegl {
namespace {

bool HasExtension(EGLDisplay display, const char* name) {
  return ExtensionListHas(eglQueryString(display, EGL_EXTENSIONS), name);
}

// Unbinds the context a thread still holds when it ends. One left bound to
// an ended thread keeps its display initialised after the window terminates
// it, and a later X display at the same address gets the old connection.
struct ThreadBinding {
  bool bound = false;
  ~ThreadBinding() {
    if (bound && eglGetCurrentContext() != EGL_NO_CONTEXT)
      eglMakeCurrent(eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
};

thread_local ThreadBinding t_binding;

}  // namespace

bool ExtensionListHas(const char* list, const char* name) {
  if (!list) return false;
  const size_t length = strlen(name);
  for (const char* at = strstr(list, name); at; at = strstr(at + 1, name)) {
    const bool starts = at == list || at[-1] == ' ';
    const bool ends = at[length] == '\0' || at[length] == ' ';
    if (starts && ends) return true;
  }
  return false;
}

bool MakeCurrent(CGLContextObj context) {
  if (!context || !context->display || !context->context) return false;
  EGLDisplay display = static_cast<EGLDisplay>(context->display);
  EGLSurface surface = static_cast<EGLSurface>(context->surface);
  if (eglGetCurrentContext() == context->context && eglGetCurrentSurface(EGL_DRAW) == surface) return true;
  if (!eglBindAPI(EGL_OPENGL_API)) return false;
  t_binding.bound = true;
  return eglMakeCurrent(display, surface, surface, static_cast<EGLContext>(context->context)) == EGL_TRUE;
}

void SetSwapInterval(CGLContextObj context, int interval) {
  if (context && context->display) eglSwapInterval(static_cast<EGLDisplay>(context->display), interval);
}

void SwapWithDamage(CGLContextObj context, const int* rect) {
  if (!context || !context->display || context->surface == EGL_NO_SURFACE) return;
  EGLDisplay display = static_cast<EGLDisplay>(context->display);
  EGLSurface surface = static_cast<EGLSurface>(context->surface);
  if (rect) {
    auto swap = reinterpret_cast<PFNEGLSWAPBUFFERSWITHDAMAGEKHRPROC>(
        HasExtension(display, "EGL_KHR_swap_buffers_with_damage")
            ? eglGetProcAddress("eglSwapBuffersWithDamageKHR")
            : HasExtension(display, "EGL_EXT_swap_buffers_with_damage")
                  ? eglGetProcAddress("eglSwapBuffersWithDamageEXT")
                  : nullptr);
    if (swap) {
      EGLint damage[4] = {rect[0], rect[1], rect[2], rect[3]};
      if (swap(display, surface, damage, 1)) return;
    }
  }
  eglSwapBuffers(display, surface);
}

}  // namespace scenegl
