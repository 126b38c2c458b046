// The table at the start of every native window object of the window layer.
// A window handle (HWND) is the object's address, so a renderer reads the
// table through the handle alone. Interface only; the window layer fills it.
//
// Versioned and append-only: readers check |version| and |size| before using
// a later entry. A null entry means the window does not respond to it.
#ifndef MODULES_GFXSUPPORT_WINDOW_GLUE_H_
#define MODULES_GFXSUPPORT_WINDOW_GLUE_H_

#include <cstdint>

namespace vxglue {

constexpr uint32_t kWindowGlueVersion = 1;

// The window's OpenGL context over EGL. Drawing threads hold the recursive
// lock around making the context current, drawing, swapping and releasing
// the context again; the window's own thread does the same.
struct GlContextRecord {
  void* display;  // EGLDisplay
  void* config;   // EGLConfig
  void* context;  // EGLContext
  void* surface;  // EGLSurface
  void (*lock)(GlContextRecord* record);
  void (*unlock)(GlContextRecord* record);
};

struct WindowGlue {
  uint32_t version;
  uint32_t size;  // bytes of this table
  // Null until the content view is realised.
  GlContextRecord* (*gl_context)(WindowGlue* glue);
  // Any thread. Pixel size of the content view.
  void (*pixel_size)(WindowGlue* glue, int* width, int* height);
  double (*scale)(WindowGlue* glue);
  bool (*minimised)(WindowGlue* glue);
  bool (*visible)(WindowGlue* glue);
  // Any thread, never waits: hands (message, wparam, lparam) to the window's
  // owner on the main thread. False when the window no longer takes posts.
  bool (*post)(WindowGlue* glue, uint32_t message, uint64_t wparam, int64_t lparam);
};

}  // namespace vxglue

#endif  // MODULES_GFXSUPPORT_WINDOW_GLUE_H_
