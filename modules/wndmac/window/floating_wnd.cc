/*
 * Creates its native window as a panel and switches the level between 101 and 0.
 */
#include "modules/wndmac/window/floating_wnd.h"

void FloatingWnd::Create(const wchar_t*, const wchar_t* title, int x, int y, int w, int h, PyObject* styles) {
  CreateNative(title, x, y, w, h, styles, true);
}

void FloatingWnd::Topmost(bool on) {
  if (Native()) Native()->SetLevel(on ? 101 : 0);
}
