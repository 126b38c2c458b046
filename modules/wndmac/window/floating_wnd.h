// The floating window; its own operations come with its binding.
#ifndef MODULES_WNDMAC_WINDOW_FLOATING_WND_H_
#define MODULES_WNDMAC_WINDOW_FLOATING_WND_H_

#include "modules/wndmac/window/main_wnd.h"

class FloatingWnd : public MainWnd {};

#endif  // MODULES_WNDMAC_WINDOW_FLOATING_WND_H_
