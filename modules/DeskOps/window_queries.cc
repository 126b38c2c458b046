// Questions about the window module's windows and two changes to them. A
// handle that is not a live window of the window module counts as None.
#include "modules/DeskOps/deskops_functions.h"
#include "modules/DeskOps/platform/x_stacking.h"
#include "modules/common/desktop/native_windows.h"
#include "modules/common/desktop/screens.h"

namespace {

// The floating window level, which the window module gives topmost windows.
constexpr int kFloatingWindowLevel = 3;
// How the window module marks its title-bar buttons (close is 0, stored + 1).
constexpr char kTitleButtonKey[] = "vx-title-button";
constexpr int kCloseButton = 0;

GtkWidget* FindTitleButton(GtkWidget* widget, int button) {
  if (!widget) return nullptr;
  if (GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), kTitleButtonKey)) == button + 1) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GtkWidget* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* l = children; l && !found; l = l->next) found = FindTitleButton(GTK_WIDGET(l->data), button);
  g_list_free(children);
  return found;
}

}  // namespace

PyObject* GetWindowFromPoint(int x, int y) {
  const wndmac::NativeWindowApi* api = desktop::NativeWindows();
  Display* display = api ? deskops::ToolkitXDisplay() : nullptr;
  if (!display) return PyLong_FromLong(0);
  desktop::PrimaryOrigin origin = desktop::QueryPrimaryOrigin();
  // The topmost window of any client at the point must be one of ours.
  Window top = deskops::TopLevelAt(display, origin.x + x, origin.y + origin.height - y);
  void* candidate = top != None ? api->window_at_point(x, origin.height - y) : nullptr;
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
  GtkWindow* window = desktop::GtkWindowOf(hwnd);
  if (!window || desktop::NativeWindows()->title_button_state(hwnd, kCloseButton) < 0) return;
  GtkWidget* button = FindTitleButton(gtk_window_get_titlebar(window), kCloseButton);
  if (button) gtk_widget_set_sensitive(button, enable);
}
