// The native window's delegate: turns the window's notifications into calls
// on its window object, found through the window's back link.
#ifndef MODULES_WNDMAC_WINDOW_WINDOW_CONTROLLER_H_
#define MODULES_WNDMAC_WINDOW_WINDOW_CONTROLLER_H_

#include "modules/wndmac/platform/k_window.h"

class KWindowController {
 public:
  KWindowController() = default;
  KWindowController(const KWindowController&) = delete;
  KWindowController& operator=(const KWindowController&) = delete;

  // The default frame raised by one point and one point shorter.
  wndmac::Rect WindowWillUseStandardFrame(wndmac::KWindow* window, const wndmac::Rect& default_frame);
  bool WindowShouldZoom(wndmac::KWindow* window, const wndmac::Rect& frame);
  void WindowDidResize(wndmac::KWindow* window);
  void WindowWillStartLiveResize(wndmac::KWindow* window);
  void WindowDidEndLiveResize(wndmac::KWindow* window);
  void WindowDidMove(wndmac::KWindow* window);
  void WindowDidBecomeKey(wndmac::KWindow* window);
  void WindowDidResignKey(wndmac::KWindow* window);
  bool WindowShouldClose(wndmac::KWindow* window);
  void WindowWillClose(wndmac::KWindow* window);
  void WindowWillDirty(wndmac::KWindow* window);
  void WindowDidChangeScreen(wndmac::KWindow* window);
  void WindowDidChangeFullScreen(wndmac::KWindow* window);
  void WindowDidMiniaturize(wndmac::KWindow* window, bool minimised);

  bool IsSizeMoving() const { return isSizeMoving; }
  void SetSizeMoving(bool on) { isSizeMoving = on; }
  bool IsClosing() const { return isClosing; }
  void SetClosing(bool on) { isClosing = on; }

 private:
  bool isSizeMoving = false;
  bool isClosing = false;
};

#endif  // MODULES_WNDMAC_WINDOW_WINDOW_CONTROLLER_H_
