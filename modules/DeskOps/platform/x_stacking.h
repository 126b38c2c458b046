// Window stacking and virtual desktops as the X server and the window
// manager keep them.
#ifndef MODULES_DESKOPS_PLATFORM_X_STACKING_H_
#define MODULES_DESKOPS_PLATFORM_X_STACKING_H_

#include <X11/Xlib.h>
#include <gtk/gtk.h>

namespace deskops {

// The toolkit's X connection, or null without an X display.
Display* ToolkitXDisplay();

// The X window of a realized GtkWindow, or None.
Window XWindowOf(GtkWindow* window);

// The child of the root that holds |window| (the window manager's frame or
// the window itself); None when |window| is gone.
Window TopLevelOf(Display* display, Window window);

// The topmost viewable child of the root at a root point, or None.
Window TopLevelAt(Display* display, int x, int y);

// Whether any part of the root child |top| is viewable on the screen and
// not covered by the root children stacked above it.
bool PartlyUncovered(Display* display, Window top);

// Whether the client window is on the current virtual desktop or on all of
// them; true when the window manager keeps no desktops.
bool OnCurrentDesktop(Display* display, Window client);

// Whether this client may read the screen's pixels (one pixel of the root).
bool ScreenReadable(Display* display);

}  // namespace deskops

#endif  // MODULES_DESKOPS_PLATFORM_X_STACKING_H_
