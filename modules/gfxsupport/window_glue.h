// What the renderer needs of a native window, declared once for the window
// layer to fill: the window handle points at the window layer's native
// window object, whose first member is this table. Entries are only ever
// appended; a null entry, or one past the size the window layer built,
// means the window does not respond to it.
#ifndef MODULES_GFXSUPPORT_WINDOW_GLUE_H_
#define MODULES_GFXSUPPORT_WINDOW_GLUE_H_

#include <cstddef>
#include <cstdint>

class KCritSec;

namespace vesk {

// The window's OpenGL context as the renderer draws with it. The EGL
// handles are kept untyped so that this header pulls in no EGL header.
struct GlxContextRecord {
  void* display;  // EGLDisplay
  void* config;   // EGLConfig: the pixel format
  void* context;  // EGLContext (desktop OpenGL, compatibility profile)
  void* surface;  // EGLSurface; EGL_NO_SURFACE for a surfaceless context
  // Recursive; held by whoever draws with or presents the context.
  KCritSec* lock;
};

constexpr uint32_t kWindowGlueVersion = 1;

struct WindowGlue {
  uint32_t version;  // kWindowGlueVersion of the layer that built it
  uint32_t size;     // sizeof(WindowGlue) as that layer saw it
  // The context record, or null while the view has no context.
  GlxContextRecord* (*glContext)(void* window);
  // The drawable's size in pixels.
  void (*pixelSize)(void* window, int* width, int* height);
  // Pixels per point, horizontally and vertically (2 on a doubled display).
  void (*backingScale)(void* window, float* scaleX, float* scaleY);
  bool (*isMinimised)(void* window);
  bool (*isVisible)(void* window);
  // Callable from any thread; hands (message, wParam, lParam) to the
  // owner on the window layer's main thread without waiting. False when
  // the window drops it (closed, no owner).
  bool (*postMessage)(void* window, int16_t message, uint32_t wParam, int64_t lParam);
};

// Append-only: the window layer and the renderer are built apart.
static_assert(offsetof(WindowGlue, glContext) == 8 && offsetof(WindowGlue, pixelSize) == 16 &&
                  offsetof(WindowGlue, backingScale) == 24 && offsetof(WindowGlue, isMinimised) == 32 &&
                  offsetof(WindowGlue, isVisible) == 40 && offsetof(WindowGlue, postMessage) == 48 &&
                  sizeof(WindowGlue) == 56,
              "window glue layout");
static_assert(offsetof(GlxContextRecord, lock) == 32 && sizeof(GlxContextRecord) == 40, "context record layout");

// The table at the start of a window handle, or null for a null handle.
inline const WindowGlue* WindowGlueOf(void* window) { return static_cast<const WindowGlue*>(window); }

// Whether |glue| carries the entry at |offset|, i.e. was built by a layer
// that knew of it.
inline bool WindowGlueHas(const WindowGlue* glue, size_t offset) {
  return glue && offset + sizeof(void*) <= glue->size;
}

}  // namespace vesk

#endif  // MODULES_GFXSUPPORT_WINDOW_GLUE_H_
