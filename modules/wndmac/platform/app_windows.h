// The application's native windows as the toolkit lists them, each linked
// to the window object that handles its events.
#ifndef MODULES_WNDMAC_PLATFORM_APP_WINDOWS_H_
#define MODULES_WNDMAC_PLATFORM_APP_WINDOWS_H_

#include <functional>

class MainWnd;

namespace wndmac {

// Links a native window (a GtkWindow) to |wnd|; null clears the link, which
// a window does when it closes.
void SetWindowObject(void* native_window, MainWnd* wnd);
MainWnd* WindowObjectOf(void* native_window);

// Calls |fn| for every native window of the application that is linked to a
// window object, in the toolkit's list order. The list is taken once and
// its windows kept alive for the walk; a window whose link a handler cleared
// meanwhile is skipped.
void ForEachApplicationWindow(const std::function<void(MainWnd*)>& fn);

}  // namespace wndmac

#endif  // MODULES_WNDMAC_PLATFORM_APP_WINDOWS_H_
