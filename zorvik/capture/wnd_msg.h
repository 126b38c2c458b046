// Message handlers of the kernel's capture-side windows: IWndMsg for an
// object's own window, IWmWndlet for its second window. Every handler does
// nothing by default. Slot orders are pinned by a test.
#ifndef ZORVIK_CAPTURE_WND_MSG_H_
#define ZORVIK_CAPTURE_WND_MSG_H_

namespace zorvik {
class KernelWindow;
}

// A window handle: the window layer's own native window object.
typedef zorvik::KernelWindow NSWindow;

class IWndMsg {
 public:
  virtual void OnWmClose(NSWindow* /*window*/) {}
  virtual void OnWmPaint() {}
  virtual void OnWmSize(unsigned int /*type*/, int /*width*/, int /*height*/) {}
  virtual void OnWmTimer(unsigned int /*id*/) {}
  virtual void OnWmMouseMove(int /*x*/, int /*y*/) {}
  virtual void OnWmLButtonDown(NSWindow* /*window*/, int /*x*/, int /*y*/) {}
  virtual void OnWmLButtonUp(NSWindow* /*window*/, int /*x*/, int /*y*/) {}
  virtual bool OnWmSetCursor() { return false; }
  virtual void OnWmKeyDown(unsigned int /*key*/, long /*flags*/) {}
  virtual void OnWmGraphNotify(unsigned int, long) {}
  virtual void OnWmMouseWheel(unsigned int /*delta*/) {}
  virtual void OnWmDisplayChange(int, int, NSWindow*) {}
  virtual void OnWmEraseBackground(void*, NSWindow*) {}
  virtual void OnWmDeviceChange(unsigned int, long) {}
  virtual void OnWmCameraNotWork(unsigned int, long) {}
  virtual void OnWmUserMsg(unsigned int, unsigned int, long) {}
  virtual void OnWmKillFocus(NSWindow*) {}

 protected:
  ~IWndMsg() = default;
};

class IWmWndlet {
 public:
  virtual void OnWm2Close(NSWindow*) {}
  virtual void OnWm2Paint() {}
  virtual void OnWm2Size(unsigned int, int, int) {}
  virtual void OnWm2MouseMove(int, int) {}
  virtual void OnWm2LButtonDown(NSWindow*, int, int) {}
  virtual void OnWm2LButtonUp(NSWindow*, int, int) {}
  virtual bool OnWm2SetCursor() { return false; }
  virtual void OnWm2KeyDown(unsigned int, long) {}
  virtual void OnWm2DisplayChange(int, int) {}

 protected:
  ~IWmWndlet() = default;
};

#endif  // ZORVIK_CAPTURE_WND_MSG_H_
