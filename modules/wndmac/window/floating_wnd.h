// The floating window: a main window whose native window is a floating
// panel. Its Create and Topmost hide the main window's; every other
// operation is the main window's, on the panel.
#ifndef MODULES_WNDMAC_WINDOW_FLOATING_WND_H_
#define MODULES_WNDMAC_WINDOW_FLOATING_WND_H_

#include "modules/wndmac/window/main_wnd.h"

class FloatingWnd : public MainWnd {
 public:
  FloatingWnd() = default;
  ~FloatingWnd() override = default;

  void Create(const wchar_t* unused, const wchar_t* title, int x, int y, int w, int h, PyObject* styles);
  void Topmost(bool on);
};

#endif  // MODULES_WNDMAC_WINDOW_FLOATING_WND_H_
