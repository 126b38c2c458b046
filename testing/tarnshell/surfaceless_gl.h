// A surfaceless desktop GL context of its own on the calling thread, for
// the threads that stand in for the renderer in tests and benchmarks.
#ifndef TESTING_TARNSHELL_SURFACELESS_GL_H_
#define TESTING_TARNSHELL_SURFACELESS_GL_H_

#include <EGL/egl.h>
#include <EGL/eglext.h>

namespace tarnshell_testing {

inline EGLDisplay SurfacelessDisplay() {
  auto get = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!get) return EGL_NO_DISPLAY;
  EGLDisplay display = get(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display != EGL_NO_DISPLAY && !eglInitialize(display, nullptr, nullptr)) return EGL_NO_DISPLAY;
  return display;
}

// Makes the context current: 0, or 1 without a display or an RGBA config,
// 2 when the context cannot be made or made current.
inline int MakeSurfacelessContext(EGLDisplay* display, EGLConfig* config, EGLContext* context) {
  *display = SurfacelessDisplay();
  const EGLint attributes[] = {EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                               EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, 0, EGL_NONE};
  *config = nullptr;
  EGLint count = 0;
  if (*display == EGL_NO_DISPLAY || !eglBindAPI(EGL_OPENGL_API) ||
      !eglChooseConfig(*display, attributes, config, 1, &count) || count < 1) {
    return 1;
  }
  *context = eglCreateContext(*display, *config, EGL_NO_CONTEXT, nullptr);
  if (*context == EGL_NO_CONTEXT || !eglMakeCurrent(*display, EGL_NO_SURFACE, EGL_NO_SURFACE, *context)) return 2;
  return 0;
}

}  // namespace tarnshell_testing

#endif  // TESTING_TARNSHELL_SURFACELESS_GL_H_
