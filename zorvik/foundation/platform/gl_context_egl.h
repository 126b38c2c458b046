// OpenGL ES contexts through EGL on Mesa, without a window (surfaceless).
// A context is current on one thread at a time.
#ifndef ZORVIK_FOUNDATION_PLATFORM_GL_CONTEXT_EGL_H_
#define ZORVIK_FOUNDATION_PLATFORM_GL_CONTEXT_EGL_H_

namespace zorvik {

class GLContext {
 public:
  // A new ES 2 context (colour 24 + alpha 8, depth 16) on the surfaceless
  // display; null with a log line when EGL refuses.
  static GLContext* Create();
  // Takes over an EGL context the caller made on display.
  static GLContext* Adopt(void* eglDisplay, void* eglContext);
  ~GLContext();
  GLContext(const GLContext&) = delete;
  GLContext& operator=(const GLContext&) = delete;

  bool MakeCurrent();
  // Releases it from the calling thread.
  void ClearCurrent();
  void* display() const { return m_display; }
  void* context() const { return m_context; }

 private:
  GLContext(void* display, void* context) : m_display(display), m_context(context) {}
  void* m_display;
  void* m_context;
};

}  // namespace zorvik

#endif  // ZORVIK_FOUNDATION_PLATFORM_GL_CONTEXT_EGL_H_
