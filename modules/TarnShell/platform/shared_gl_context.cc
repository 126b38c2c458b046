#include "modules/TarnShell/platform/shared_gl_context.h"

#include <EGL/egl.h>

namespace tarnshell {

SharedGlContext* SharedGlContext::CreateFromCurrent(int* error) {
  *error = 0;
  EGLDisplay display = eglGetCurrentDisplay();
  EGLContext current = eglGetCurrentContext();
  if (display == EGL_NO_DISPLAY || current == EGL_NO_CONTEXT) {
    *error = EGL_BAD_CONTEXT;
    return nullptr;
  }
  EGLint configId = 0, clientType = EGL_OPENGL_API, clientVersion = 0;
  eglQueryContext(display, current, EGL_CONFIG_ID, &configId);
  eglQueryContext(display, current, EGL_CONTEXT_CLIENT_TYPE, &clientType);
  eglQueryContext(display, current, EGL_CONTEXT_CLIENT_VERSION, &clientVersion);
  const EGLint pick[] = {EGL_CONFIG_ID, configId, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  if (!eglChooseConfig(display, pick, &config, 1, &count) || count < 1) {
    *error = eglGetError();
    if (!*error || *error == EGL_SUCCESS) *error = EGL_BAD_CONFIG;
    return nullptr;
  }
  EGLenum previous = eglQueryAPI();
  eglBindAPI(static_cast<EGLenum>(clientType));
  EGLint gles[] = {EGL_CONTEXT_CLIENT_VERSION, clientVersion, EGL_NONE};
  const EGLint* attributes = clientType == EGL_OPENGL_ES_API && clientVersion ? gles : nullptr;
  EGLContext context = eglCreateContext(display, config, current, attributes);
  EGLint status = eglGetError();
  eglBindAPI(previous);
  if (context == EGL_NO_CONTEXT) {
    *error = status == EGL_SUCCESS ? EGL_BAD_ALLOC : status;
    return nullptr;
  }
  return new SharedGlContext(display, context, static_cast<unsigned>(clientType));
}

SharedGlContext::~SharedGlContext() {
  if (eglGetCurrentContext() == m_context) ClearCurrent();
  eglDestroyContext(m_display, m_context);
}

bool SharedGlContext::MakeCurrent() {
  eglBindAPI(static_cast<EGLenum>(m_api));
  return eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context) == EGL_TRUE;
}

void SharedGlContext::ClearCurrent() {
  if (eglGetCurrentContext() != m_context) return;
  eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglReleaseThread();
}

bool SharedGlContext::RunCurrent(void (*fn)(void*), void* arg) {
  EGLDisplay display = eglGetCurrentDisplay();
  EGLContext context = eglGetCurrentContext();
  EGLSurface draw = eglGetCurrentSurface(EGL_DRAW);
  EGLSurface read = eglGetCurrentSurface(EGL_READ);
  EGLenum api = eglQueryAPI();
  if (!MakeCurrent()) return false;
  fn(arg);
  if (context != EGL_NO_CONTEXT) {
    eglBindAPI(api);
    eglMakeCurrent(display, draw, read, context);
  } else {
    eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  return true;
}

}  // namespace tarnshell
