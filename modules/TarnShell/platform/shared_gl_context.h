// A GL context that shares objects with the renderer's, made while the
// renderer's context is current: same EGL display and config, no surface.
#ifndef MODULES_TARNSHELL_PLATFORM_SHARED_GL_CONTEXT_H_
#define MODULES_TARNSHELL_PLATFORM_SHARED_GL_CONTEXT_H_

namespace tarnshell {

class SharedGlContext {
 public:
  // Null when no context is current or EGL refuses; |error| gets the EGL
  // error code (0 on success).
  static SharedGlContext* CreateFromCurrent(int* error);
  ~SharedGlContext();
  SharedGlContext(const SharedGlContext&) = delete;
  SharedGlContext& operator=(const SharedGlContext&) = delete;

  // Current on the calling thread without a surface.
  bool MakeCurrent();
  // No context current on the calling thread (when this one was).
  void ClearCurrent();
  // Runs |fn| with this context current on the calling thread, then puts
  // back whatever was current before.
  bool RunCurrent(void (*fn)(void*), void* arg);
  void* Handle() const { return m_context; }

 private:
  SharedGlContext(void* display, void* context, unsigned api) : m_display(display), m_context(context), m_api(api) {}
  void* m_display;
  void* m_context;
  unsigned m_api;
};

}  // namespace tarnshell

#endif  // MODULES_TARNSHELL_PLATFORM_SHARED_GL_CONTEXT_H_
