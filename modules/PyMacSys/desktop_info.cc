// Screens and the window module's windows, and the module's start-up.
#include <gtk/gtk.h>

#include <cstdio>

#include "modules/PyMacSys/macsys_functions.h"
#include "modules/PyMacSys/window_tabbing.h"
#include "modules/common/desktop/native_windows.h"
#include "modules/common/desktop/screens.h"

bool InitPyMacSys(PyObject*) {
  NSWindow_setAllowsAutomaticWindowTabbing(false);
  return true;
}

PyObject* get_NSScreen_screens_size(int index) {
  std::vector<desktop::Screen> screens = index >= 0 ? desktop::SystemScreens() : std::vector<desktop::Screen>();
  if (index < 0 || static_cast<size_t>(index) >= screens.size()) return Py_BuildValue("(dd)", 0.0, 0.0);
  const desktop::SystemRect& f = screens[static_cast<size_t>(index)].frame;
  return Py_BuildValue("(dd)", static_cast<double>(static_cast<float>(f.width)),
                       static_cast<double>(static_cast<float>(f.height)));
}

bool is_NSApplication_mainWindow(void* window) {
  const wndmac::NativeWindowApi* api = desktop::NativeWindows();
  void* main = api ? api->main_window() : nullptr;
  void* given = desktop::LiveWindow(window);
  std::printf("%p %p\n", main, given);
  std::fflush(stdout);
  return given && main == given;
}

int get_NSMainMenuHeight() {
  const wndmac::NativeWindowApi* api = desktop::NativeWindows();
  void* main = api ? api->main_window() : nullptr;
  return main ? api->menu_bar_height(main) : 0;
}

bool IsNSWindowHovered(void* window) {
  int x = 0, y = 0, width = 0, height = 0;
  if (!desktop::LiveWindow(window) || !desktop::NativeWindows()->frame(window, &x, &y, &width, &height) ||
      !desktop::EnsureToolkit()) {
    std::printf("[%s] No window handle.\n", "IsNSWindowHovered");
    std::fflush(stdout);
    return false;
  }
  GdkDisplay* display = gdk_display_get_default();
  int rx = 0, ry = 0;
  gdk_device_get_position(gdk_seat_get_pointer(gdk_display_get_default_seat(display)), nullptr, &rx, &ry);
  desktop::PrimaryOrigin origin = desktop::QueryPrimaryOrigin();
  int px = rx - origin.x - x, py = ry - origin.y - y;
  return px >= 0 && px <= width && py >= 0 && py <= height;
}

bool allowsAutomaticWindowTabbing(bool allow) {
  NSWindow_setAllowsAutomaticWindowTabbing(allow);
  return true;
}
