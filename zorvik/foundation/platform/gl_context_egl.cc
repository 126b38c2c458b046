#include "zorvik/foundation/platform/gl_context_egl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include "zorvik/foundation/kernel_log.h"

namespace zorvik {
namespace {

EGLDisplay SurfacelessDisplay() {
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getPlatformDisplay) return EGL_NO_DISPLAY;
  EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) return EGL_NO_DISPLAY;
  // Initialising an initialised display only counts it once more in Mesa;
  // the display stays up for the process.
  if (!eglInitialize(display, nullptr, nullptr)) return EGL_NO_DISPLAY;
  return display;
}

}  // namespace

GLContext* GLContext::Create() {
  EGLDisplay display = SurfacelessDisplay();
  if (display == EGL_NO_DISPLAY) {
    dprintf("[GLContext] no surfaceless EGL display (0x%x)\n", eglGetError());
    return nullptr;
  }
  const EGLint attributes[] = {EGL_RED_SIZE,   8,  EGL_GREEN_SIZE,      8, EGL_BLUE_SIZE, 8,
                               EGL_ALPHA_SIZE, 8,  EGL_DEPTH_SIZE,      16, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                               EGL_SURFACE_TYPE, 0, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  if (!eglBindAPI(EGL_OPENGL_ES_API) || !eglChooseConfig(display, attributes, &config, 1, &count) || count < 1) {
    dprintf("[GLContext] no EGL config (0x%x)\n", eglGetError());
    return nullptr;
  }
  const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
  if (context == EGL_NO_CONTEXT) {
    dprintf("[GLContext] eglCreateContext failed (0x%x)\n", eglGetError());
    return nullptr;
  }
  return new GLContext(display, context);
}

GLContext* GLContext::Adopt(void* eglDisplay, void* eglContext) {
  if (eglDisplay == nullptr || eglContext == nullptr) return nullptr;
  return new GLContext(eglDisplay, eglContext);
}

GLContext::~GLContext() {
  if (eglGetCurrentContext() == m_context) eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(m_display, m_context);
}

bool GLContext::MakeCurrent() {
  if (eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context)) return true;
  dprintf("[GLContext] eglMakeCurrent failed (0x%x)\n", eglGetError());
  return false;
}

void GLContext::ClearCurrent() {
  if (eglGetCurrentContext() == m_context) eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

}  // namespace zorvik
