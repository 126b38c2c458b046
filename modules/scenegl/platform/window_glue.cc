#include "modules/scenegl/platform/window_glue.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstddef>
#include <cstring>

namespace scenegl {
namespace {

// The entry |name| of the window's glue table, or null when the window does
// not respond to it.
#define GLUE_ENTRY(window, name)                                                                    \
  (vesk::WindowGlueHas(vesk::WindowGlueOf(window), offsetof(vesk::WindowGlue, name))               \
       ? vesk::WindowGlueOf(window)->name                                                          \
       : nullptr)

bool HasExtension(EGLDisplay display, const char* name) {
  return ExtensionListHas(eglQueryString(display, EGL_EXTENSIONS), name);
}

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

void GetViewportSize(void* window, int* width, int* height) {
  *width = 0;
  *height = 0;
  auto entry = GLUE_ENTRY(window, pixelSize);
  if (entry) entry(window, width, height);
}

void GetDisplayScaleFactor(void* window, float* scaleX, float* scaleY) {
  *scaleX = 1.0f;
  *scaleY = 1.0f;
  auto entry = GLUE_ENTRY(window, backingScale);
  if (entry) entry(window, scaleX, scaleY);
}

void GetWindowSize(void* window, int* width, int* height) {
  int pixelsX = 0, pixelsY = 0;
  float scaleX = 1.0f, scaleY = 1.0f;
  GetViewportSize(window, &pixelsX, &pixelsY);
  GetDisplayScaleFactor(window, &scaleX, &scaleY);
  *width = scaleX > 0.0f ? static_cast<int>(pixelsX / scaleX) : 0;
  *height = scaleY > 0.0f ? static_cast<int>(pixelsY / scaleY) : 0;
}

CGLContextObj GetCGLContext(void* window, CGLContextObj* out) {
  auto entry = GLUE_ENTRY(window, glContext);
  CGLContextObj context = entry ? entry(window) : nullptr;
  if (out) *out = context;
  return context;
}

CGLPixelFormatObj GetCGLPixelFormat(void* window, CGLPixelFormatObj* out) {
  CGLContextObj context = GetCGLContext(window, nullptr);
  CGLPixelFormatObj format = context ? context->config : nullptr;
  if (out) *out = format;
  return format;
}

bool IsWindowMiniaturized(void* window) {
  auto entry = GLUE_ENTRY(window, isMinimised);
  return entry && entry(window);
}

bool IsWindowVisible(void* window) {
  auto entry = GLUE_ENTRY(window, isVisible);
  return entry && entry(window);
}

bool PostMessage(void* window, unsigned int message, unsigned int wParam, long lParam) {
  auto entry = GLUE_ENTRY(window, postMessage);
  if (!entry) return false;
  entry(window, static_cast<int16_t>(message), wParam, lParam);
  return true;
}

void* InitThread() { return nullptr; }

void UninitThread(void*) {}

bool MakeCurrent(CGLContextObj context) {
  if (!context || !context->display || !context->context) return false;
  EGLDisplay display = static_cast<EGLDisplay>(context->display);
  EGLSurface surface = static_cast<EGLSurface>(context->surface);
  if (eglGetCurrentContext() == context->context && eglGetCurrentSurface(EGL_DRAW) == surface) return true;
  if (!eglBindAPI(EGL_OPENGL_API)) return false;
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
