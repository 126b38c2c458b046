// The renderer's view of its native window: drawable size and backing
// scale, the OpenGL context, window states, messages to the owner, and the
// per-turn scope of the render loop. Thin calls through the window layer's
// glue table (modules/gfxsupport/window_glue.h); the handle is trusted.
#ifndef MODULES_SCENEGL_PLATFORM_WINDOW_GLUE_H_
#define MODULES_SCENEGL_PLATFORM_WINDOW_GLUE_H_

#include "modules/gfxsupport/window_glue.h"

namespace scenegl {

// The window's context record; null without one.
typedef vesk::GlxContextRecord* CGLContextObj;
// The context's EGL config; null without a context.
typedef void* CGLPixelFormatObj;

// Drawable size in pixels; 0 and 0 for a window that cannot tell.
void GetViewportSize(void* window, int* width, int* height);
// Size in points: pixels divided by the backing scale, truncated.
void GetWindowSize(void* window, int* width, int* height);
// Pixels per point; 1 and 1 for a window that cannot tell.
void GetDisplayScaleFactor(void* window, float* scaleX, float* scaleY);
CGLContextObj GetCGLContext(void* window, CGLContextObj* out);
CGLPixelFormatObj GetCGLPixelFormat(void* window, CGLPixelFormatObj* out);
bool IsWindowMiniaturized(void* window);
bool IsWindowVisible(void* window);
// False for a null window or one that does not take messages; the message
// number travels as a signed 16-bit value.
bool PostMessage(void* window, unsigned int message, unsigned int wParam, long lParam);
// The render loop's per-turn scope; nothing needs releasing here.
void* InitThread();
void UninitThread(void* pool);

// Whether a space-separated extension list (EGL's or OpenGL's) names |name|.
bool ExtensionListHas(const char* list, const char* name);

// Context plumbing of the backend.
// Makes |context| current on this thread; false when EGL refuses.
bool MakeCurrent(CGLContextObj context);
// Sets the swap interval of the current context's display.
void SetSwapInterval(CGLContextObj context, int interval);
// Presents the context's surface; with a rectangle (x, y from the bottom
// left, in pixels) as a damaged region where the platform offers it,
// otherwise as a full swap.
void SwapWithDamage(CGLContextObj context, const int* rect);

}  // namespace scenegl

#endif  // MODULES_SCENEGL_PLATFORM_WINDOW_GLUE_H_
