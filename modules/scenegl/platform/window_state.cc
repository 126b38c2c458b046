// The window's states and messages through the window layer's glue table:
// plain table calls, so the renderer core uses them without EGL.
#include <cstddef>

#include "modules/scenegl/platform/window_glue.h"

// The entry |name| of the window's glue table, or null when the window does
// not respond to it.
#define GLUE_ENTRY(window, name)                                                                    \
  (vesk::WindowGlueHas(vesk::WindowGlueOf(window), offsetof(vesk::WindowGlue, name))               \
       ? vesk::WindowGlueOf(window)->name                                                          \
       : nullptr)

namespace scenegl {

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

}  // namespace scenegl
