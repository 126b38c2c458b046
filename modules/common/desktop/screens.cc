/*
 * Reads the monitor layout from GDK and turns it into system coordinates measured from the primary
 * monitor. Both queries first make sure of a display and a primary monitor, and give their empty
 * value without them. Nothing is cached between calls.
 */
#include "modules/common/desktop/screens.h"

#include <gtk/gtk.h>

#include "modules/common/debug_print.h"

namespace desktop {
namespace {

GdkMonitor* PrimaryMonitor(GdkDisplay* display) {
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  // A display may name no primary monitor; the first one then stands in, so null means that there
  // are no monitors.
  if (!primary && gdk_display_get_n_monitors(display) > 0) primary = gdk_display_get_monitor(display, 0);
  return primary;
}

// The monitor of the active toplevel of this process, if any.
GdkMonitor* KeyMonitor(GdkDisplay* display) {
  GdkMonitor* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l && !found; l = l->next) {
    GtkWindow* window = GTK_WINDOW(l->data);
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    // A toplevel that is not realized has no GdkWindow yet and is passed over.
    if (gdk && gtk_window_is_active(window)) found = gdk_display_get_monitor_at_window(display, gdk);
  }
  // Frees the list alone; the windows in it are not owned here.
  g_list_free(toplevels);
  return found;
}

SystemRect ToSystem(const GdkRectangle& r, const GdkRectangle& primary) {
  SystemRect out;
  out.x = r.x - primary.x;
  out.width = r.width;
  out.height = r.height;
  // Flips the y axis, giving the bottom edge: with a primary 1080 high at y 0, a monitor at y 100
  // and 900 high gets 1080 - 100 - 900 = 80.
  out.y = primary.height - (r.y - primary.y) - r.height;
  return out;
}

}  // namespace

bool EnsureToolkit() {
  // GTK is initialized only when no default display is open yet.
  if (gdk_display_get_default() || gtk_init_check(nullptr, nullptr)) return true;
  dprintf("[Desktop] no display");
  return false;
}

PrimaryOrigin QueryPrimaryOrigin() {
  PrimaryOrigin origin;
  GdkDisplay* display = EnsureToolkit() ? gdk_display_get_default() : nullptr;
  GdkMonitor* primary = display ? PrimaryMonitor(display) : nullptr;
  if (!primary) return origin;
  GdkRectangle r;
  gdk_monitor_get_geometry(primary, &r);
  origin.x = r.x;
  origin.y = r.y;
  origin.height = r.height;
  return origin;
}

std::vector<Screen> SystemScreens() {
  std::vector<Screen> screens;
  GdkDisplay* display = EnsureToolkit() ? gdk_display_get_default() : nullptr;
  GdkMonitor* primary = display ? PrimaryMonitor(display) : nullptr;
  if (!primary) return screens;
  GdkMonitor* key = KeyMonitor(display);
  if (!key) key = primary;
  GdkRectangle origin;
  gdk_monitor_get_geometry(primary, &origin);
  std::vector<GdkMonitor*> order{primary};
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    if (m != primary) order.push_back(m);
  }
  for (GdkMonitor* m : order) {
    GdkRectangle whole, work;
    gdk_monitor_get_geometry(m, &whole);
    gdk_monitor_get_workarea(m, &work);
    Screen s;
    s.frame = ToSystem(whole, origin);
    s.visible = ToSystem(work, origin);
    // Without an active window the key monitor is the primary, so the first screen is then the
    // main one.
    s.main = m == key;
    screens.push_back(s);
  }
  return screens;
}

}  // namespace desktop
