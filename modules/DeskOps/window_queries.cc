// Questions about the window module's windows and two changes to them. A
// handle that is not a live window of the window module counts as None.
#include <cstdint>

#include "modules/DeskOps/deskops_functions.h"
#include "modules/DeskOps/platform/x_stacking.h"
#include "modules/common/desktop/native_windows.h"
#include "modules/common/desktop/screens.h"

namespace {

// X carries root coordinates as 16-bit numbers.
constexpr int64_t kMinRootCoordinate = -32768;
constexpr int64_t kMaxRootCoordinate = 32767;
// The floating window level, which the window module gives topmost windows.
constexpr int kFloatingWindowLevel = 3;
constexpr int kCloseButton = 0;

}  // namespace

PyObject* GetWindowFromPoint(int x, int y) {
  const wndmac::NativeWindowApi* api = desktop::NativeWindows();
  Display* display = api ? deskops::ToolkitXDisplay() : nullptr;
  if (!display) return PyLong_FromLong(0);
  desktop::PrimaryOrigin origin = desktop::QueryPrimaryOrigin();
  // In 64 bits: a point X cannot carry (16-bit root coordinates) lies on no window.
  const int64_t root_x = static_cast<int64_t>(origin.x) + x;
  const int64_t root_y = static_cast<int64_t>(origin.y) + origin.height - y;
  if (root_x < kMinRootCoordinate || root_x > kMaxRootCoordinate || root_y < kMinRootCoordinate ||
      root_y > kMaxRootCoordinate) {
    return PyLong_FromLong(0);
  }
  // The topmost window of any client at the point must be one of ours.
  Window top = deskops::TopLevelAt(display, static_cast<int>(root_x), static_cast<int>(root_y));
  void* candidate = top != None ? api->window_at_point(x, static_cast<int>(root_y) - origin.y) : nullptr;
  Window mine = candidate ? deskops::XWindowOf(desktop::GtkWindowOf(candidate)) : None;
  if (mine == None || deskops::TopLevelOf(display, mine) != top) return PyLong_FromLong(0);
  return PyLong_FromVoidPtr(candidate);
}

bool isTopWindow(HWND hwnd) {
  if (!desktop::LiveWindow(hwnd)) return false;
  const wndmac::NativeWindowApi* api = desktop::NativeWindows();
  // Parent chains are short; the bound only guards against a cycle.
  void* w = api->main_window();
  for (int depth = 0; w && depth < 64; ++depth, w = api->parent(w)) {
    if (w == hwnd) return true;
  }
  return false;
}

bool isOnActiveSpace(HWND hwnd) {
  Window client = deskops::XWindowOf(desktop::GtkWindowOf(hwnd));
  Display* display = client != None ? deskops::ToolkitXDisplay() : nullptr;
  return display && deskops::OnCurrentDesktop(display, client);
}

bool isWindowOccluded(HWND hwnd) {
  if (!isOnActiveSpace(hwnd)) return false;
  Display* display = deskops::ToolkitXDisplay();
  Window top = display ? deskops::TopLevelOf(display, deskops::XWindowOf(desktop::GtkWindowOf(hwnd))) : None;
  return top == None || !deskops::PartlyUncovered(display, top);
}

bool isFloatingWindow(HWND hwnd) {
  return desktop::LiveWindow(hwnd) && desktop::NativeWindows()->level(hwnd) == kFloatingWindowLevel;
}

void setIgnoresMouseEvents(HWND hwnd, bool ignore) {
  GtkWindow* window = desktop::GtkWindowOf(hwnd);
  GdkWindow* gdk = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  if (!gdk) return;
  // An empty input shape lets every click through to what lies below.
  cairo_region_t* nothing = ignore ? cairo_region_create() : nullptr;
  gdk_window_input_shape_combine_region(gdk, nothing, 0, 0);
  if (nothing) cairo_region_destroy(nothing);
  gdk_display_flush(gdk_window_get_display(gdk));
}

void enableSystemCaptionCloseButton(HWND hwnd, bool enable) {
  // Through the window's own setter, so that a later style change keeps it.
  if (desktop::LiveWindow(hwnd)) desktop::NativeWindows()->set_title_button_enabled(hwnd, kCloseButton, enable);
}
