// The kernel's own native windows over GTK 3 on X11, and the window
// thread: the thread that owns GLib's default main context (the
// application's loop). Every call below except the thread helpers runs on
// the window thread. A window's handle is the address of its KernelWindow.
#ifndef ZORVIK_PLATFORM_KERNEL_WINDOW_H_
#define ZORVIK_PLATFORM_KERNEL_WINDOW_H_

#include <functional>

struct CursorInfo;

namespace vxrtc {
class PlatformPixelBuffer;
}

namespace zorvik {

class KernelWindow;

// Events of one window, on the window thread. Positions are window
// coordinates with the origin at the bottom-left corner.
class KernelWindowEvents {
 public:
  virtual void OnNativeButton(bool down, double x, double y) = 0;
  virtual void OnNativeMotion(double x, double y) = 0;
  // Positive scrolls up, negative down.
  virtual void OnNativeScroll(double deltaY) = 0;
  // platformKey: the key's platform code (0..127), above 127 for keys
  // without one. command: Control held; shift: Shift held.
  virtual void OnNativeKeyDown(unsigned platformKey, bool command, bool shift) = 0;
  virtual void OnNativeResize(double width, double height) = 0;
  // The window was closed by the user or destroyed from outside. The
  // receiver may destroy the window inside the call.
  virtual void OnNativeClose() = 0;

 protected:
  ~KernelWindowEvents() = default;
};

// What a painter draws with, inside a window's draw.
class KernelWindowCanvas {
 public:
  // Draws a 'BGRA' (premultiplied) buffer over the whole window, aspect
  // kept, blending over what is there.
  virtual void DrawPixelBuffer(vxrtc::PlatformPixelBuffer* buffer) = 0;

 protected:
  ~KernelWindowCanvas() = default;
};

class KernelWindowPainter {
 public:
  // The window starts each draw fully transparent (opaque black without a
  // compositor).
  virtual void PaintWindow(KernelWindowCanvas* canvas, int width, int height) = 0;

 protected:
  ~KernelWindowPainter() = default;
};

// True on the thread that owns the default main context, and on the
// process's first thread while no thread owns it.
bool IsWindowThread();

// Runs fn on the window thread and returns when it has run (inline on the
// window thread). With timeoutMs >= 0: false when it had not started by
// then; it never runs afterwards.
bool CallOnWindowThread(const std::function<void()>& fn, int timeoutMs);

// Runs fn on the window thread and waits for it without a bound. When no
// thread runs the main context (it is free now, or stays unserved for 5 s
// and is free then), fn runs here at once, holding the context. For
// teardown, which must happen.
void CallOnWindowThreadSurely(const std::function<void()>& fn);

// Queues fn to run on the window thread later, in the order queued.
void PostToWindowThread(std::function<void()> fn);

// Opens the toolkit on the default display once; false without a display.
bool StartWindowToolkit();

// A hidden, undecorated window of width x height whose WM_CLASS is
// className, with an alpha channel where the screen offers one (shown
// transparent under a compositor); its X window exists on return. Null on
// failure; events may be null.
KernelWindow* CreateKernelWindow(const char* className, unsigned width, unsigned height, KernelWindowEvents* events);
// The window's own close, as the user's: its events receiver gets
// OnNativeClose (and may destroy it); without a receiver it is destroyed.
void CloseKernelWindow(KernelWindow* window);
// Stops its events and destroys it (also one already destroyed from outside).
void DestroyKernelWindow(KernelWindow* window);
void SetKernelWindowEvents(KernelWindow* window, KernelWindowEvents* events);
// Null painter: the window stays clear.
void SetKernelWindowPainter(KernelWindow* window, KernelWindowPainter* painter);
// Screen position (top-left origin) and size; shows, raises and focuses it.
void ShowKernelWindow(KernelWindow* window, int x, int y, int width, int height, bool keepAbove);
void HideKernelWindow(KernelWindow* window);
// The skin cursor shown over the window; null for the default one. Setting
// the same record again keeps the cursor made from it.
void SetKernelWindowCursor(KernelWindow* window, const CursorInfo* cursor);
void InvalidateKernelWindow(KernelWindow* window);
// Frame size, 0 x 0 once destroyed.
void GetKernelWindowSize(KernelWindow* window, int* width, int* height);
// The X window id, 0 before it is shown or once destroyed.
unsigned long KernelWindowXid(KernelWindow* window);

}  // namespace zorvik

#endif  // ZORVIK_PLATFORM_KERNEL_WINDOW_H_
