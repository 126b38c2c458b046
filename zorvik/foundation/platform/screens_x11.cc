#include "zorvik/foundation/platform/screens_x11.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace zorvik {

SScreenList ReadScreens() {
  SScreenList list;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return list;
  const Window root = DefaultRootWindow(display);
  int event = 0, error = 0;
  if (XRRQueryExtension(display, &event, &error)) {
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
    for (int i = 0; monitors != nullptr && i < count; ++i) {
      list.screens.push_back({monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height});
      if (monitors[i].primary && list.main < 0) list.main = i;
    }
    if (monitors) XRRFreeMonitors(monitors);
  }
  if (list.screens.empty()) {
    const int screen = DefaultScreen(display);
    list.screens.push_back({0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)});
  }
  if (list.main < 0) list.main = 0;
  XCloseDisplay(display);
  return list;
}

}  // namespace zorvik
