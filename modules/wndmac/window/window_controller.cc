#include "modules/wndmac/window/window_controller.h"

#include <cmath>

#include "modules/wndmac/window/main_wnd.h"

using wndmac::KWindow;
using wndmac::Rect;

wndmac::Rect KWindowController::WindowWillUseStandardFrame(KWindow*, const Rect& f) {
  return Rect{f.x, f.y + 1, f.width, f.height - 1};
}

bool KWindowController::WindowShouldZoom(KWindow* window, const Rect& frame) {
  if (MainWnd* wnd = window->CWindow()) wnd->OnZoom(window->ContentRectForFrameRect(frame));
  return true;
}

void KWindowController::WindowDidResize(KWindow* window) {
  MainWnd* wnd = window->CWindow();
  if (!wnd) return;
  Rect c = window->ContentRectForFrameRect(window->Frame());
  wnd->OnSize(window->StyleMask(), static_cast<int>(std::trunc(c.width)), static_cast<int>(std::trunc(c.height)));
}

void KWindowController::WindowWillStartLiveResize(KWindow* window) {
  isSizeMoving = true;
  if (MainWnd* wnd = window->CWindow()) wnd->OnEnterSizeMove();
}

void KWindowController::WindowDidEndLiveResize(KWindow* window) {
  isSizeMoving = false;
  if (MainWnd* wnd = window->CWindow()) wnd->OnExitSizeMove();
}

void KWindowController::WindowDidMove(KWindow* window) {
  if (MainWnd* wnd = window->CWindow()) wnd->OnMove();
}

void KWindowController::WindowDidBecomeKey(KWindow* window) {
  MainWnd* wnd = window->CWindow();
  if (!wnd) return;
  wnd->OnActivate(true);
  // The first handler may have closed the window.
  if ((wnd = window->CWindow())) wnd->OnSetFocus();
}

void KWindowController::WindowDidResignKey(KWindow* window) {
  MainWnd* wnd = window->CWindow();
  if (!wnd) return;
  wnd->OnKillFocus();
  if ((wnd = window->CWindow())) wnd->OnActivate(false);
}

bool KWindowController::WindowShouldClose(KWindow* window) {
  MainWnd* wnd = window->CWindow();
  return !wnd || wnd->OnShouldClose();
}

void KWindowController::WindowWillClose(KWindow* window) {
  isClosing = true;
  if (MainWnd* wnd = window->CWindow()) wnd->OnClose();
  window->CancelDirty();
}

void KWindowController::WindowWillDirty(KWindow* window) {
  if (MainWnd* wnd = window->CWindow()) wnd->OnDirty();
}

void KWindowController::WindowDidChangeScreen(KWindow* window) {
  if (MainWnd* wnd = window->CWindow()) wnd->OnDisplayChange();
}

void KWindowController::WindowDidChangeFullScreen(KWindow* window) {
  if (MainWnd* wnd = window->CWindow()) wnd->OnFullscreenChange();
}

void KWindowController::WindowDidMiniaturize(KWindow* window, bool minimised) {
  if (MainWnd* wnd = window->CWindow()) wnd->OnMinimized(minimised);
}
