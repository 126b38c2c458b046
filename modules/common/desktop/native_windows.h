// The window module's native windows as the desktop modules reach them:
// only through the capsule the window module hands out. Main thread, with
// the interpreter lock held.
#ifndef MODULES_COMMON_DESKTOP_NATIVE_WINDOWS_H_
#define MODULES_COMMON_DESKTOP_NATIVE_WINDOWS_H_

#include <gtk/gtk.h>

#include "modules/wndmac/api/native_window.h"

namespace desktop {

// The capsule's table (this build's version or later), or null while the window module
// is not loaded: without it the process has no windows to ask about.
const wndmac::NativeWindowApi* NativeWindows();

// The handle when it names a live window of the window module, else null.
void* LiveWindow(const void* hwnd);

// The GtkWindow of a live handle, else null.
GtkWindow* GtkWindowOf(const void* hwnd);

}  // namespace desktop

#endif  // MODULES_COMMON_DESKTOP_NATIVE_WINDOWS_H_
