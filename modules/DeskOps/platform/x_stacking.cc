#include "modules/DeskOps/platform/x_stacking.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

#include <memory>

#include "modules/common/desktop/screens.h"

namespace deskops {
namespace {

struct XFreeDeleter {
  void operator()(void* p) const {
    if (p) XFree(p);
  }
};

struct RegionDeleter {
  void operator()(_XRegion* r) const {
    if (r) XDestroyRegion(r);
  }
};
using RegionPtr = std::unique_ptr<_XRegion, RegionDeleter>;

// Windows of other clients may vanish between two requests: their errors
// are expected and must not reach the toolkit's fatal handler.
class ErrorTrap {
 public:
  ErrorTrap() : m_display(gdk_display_get_default()) { gdk_x11_display_error_trap_push(m_display); }
  ~ErrorTrap() { gdk_x11_display_error_trap_pop_ignored(m_display); }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

 private:
  GdkDisplay* m_display;
};

// A 32-bit cardinal property, or false when it is not there.
bool ReadCardinal(Display* display, Window window, const char* name, unsigned long* value) {
  Atom atom = XInternAtom(display, name, True);
  if (atom == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) !=
      Success) {
    return false;
  }
  std::unique_ptr<unsigned char, XFreeDeleter> owned(data);
  if (type != XA_CARDINAL || format != 32 || count < 1 || !data) return false;
  *value = *reinterpret_cast<unsigned long*>(data);
  return true;
}

bool Viewable(Display* display, Window window, XWindowAttributes* attributes) {
  return XGetWindowAttributes(display, window, attributes) && attributes->map_state == IsViewable &&
         attributes->c_class == InputOutput;
}

}  // namespace

Display* ToolkitXDisplay() {
  if (!desktop::EnsureToolkit()) return nullptr;
  GdkDisplay* display = gdk_display_get_default();
  return GDK_IS_X11_DISPLAY(display) ? gdk_x11_display_get_xdisplay(display) : nullptr;
}

Window XWindowOf(GtkWindow* window) {
  GdkWindow* gdk = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  return gdk && GDK_IS_X11_WINDOW(gdk) ? gdk_x11_window_get_xid(gdk) : None;
}

Window TopLevelOf(Display* display, Window window) {
  ErrorTrap trap;
  Window root = DefaultRootWindow(display);
  // Reparenting window managers nest a few levels at most.
  for (int depth = 0; window != None && depth < 32; ++depth) {
    Window parent = None, root_return = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root_return, &parent, &children, &count)) return None;
    if (children) XFree(children);
    if (parent == root) return window;
    window = parent;
  }
  return None;
}

Window TopLevelAt(Display* display, int x, int y) {
  ErrorTrap trap;
  Window root = DefaultRootWindow(display), parent = None;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return None;
  std::unique_ptr<Window, XFreeDeleter> owned(children);
  // Bottom to top: the last match is the topmost.
  for (unsigned int i = count; i-- > 0;) {
    XWindowAttributes a;
    if (!Viewable(display, children[i], &a)) continue;
    int width = a.width + 2 * a.border_width, height = a.height + 2 * a.border_width;
    if (x >= a.x && x < a.x + width && y >= a.y && y < a.y + height) return children[i];
  }
  return None;
}

bool PartlyUncovered(Display* display, Window top) {
  ErrorTrap trap;
  XWindowAttributes mine;
  if (!Viewable(display, top, &mine)) return false;
  Window root = DefaultRootWindow(display), parent = None;
  XWindowAttributes screen;
  if (!XGetWindowAttributes(display, root, &screen)) return false;
  RegionPtr visible(XCreateRegion());
  XRectangle rect = {static_cast<short>(mine.x), static_cast<short>(mine.y),
                     static_cast<unsigned short>(mine.width + 2 * mine.border_width),
                     static_cast<unsigned short>(mine.height + 2 * mine.border_width)};
  XUnionRectWithRegion(&rect, visible.get(), visible.get());
  RegionPtr on_screen(XCreateRegion());
  XRectangle whole = {0, 0, static_cast<unsigned short>(screen.width), static_cast<unsigned short>(screen.height)};
  XUnionRectWithRegion(&whole, on_screen.get(), on_screen.get());
  XIntersectRegion(visible.get(), on_screen.get(), visible.get());

  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return false;
  std::unique_ptr<Window, XFreeDeleter> owned(children);
  bool above = false;
  for (unsigned int i = 0; i < count && !XEmptyRegion(visible.get()); ++i) {
    if (children[i] == top) {
      above = true;
      continue;
    }
    XWindowAttributes a;
    if (!above || !Viewable(display, children[i], &a)) continue;
    RegionPtr cover(XCreateRegion());
    XRectangle r = {static_cast<short>(a.x), static_cast<short>(a.y),
                    static_cast<unsigned short>(a.width + 2 * a.border_width),
                    static_cast<unsigned short>(a.height + 2 * a.border_width)};
    XUnionRectWithRegion(&r, cover.get(), cover.get());
    XSubtractRegion(visible.get(), cover.get(), visible.get());
  }
  return above && !XEmptyRegion(visible.get());
}

bool OnCurrentDesktop(Display* display, Window client) {
  ErrorTrap trap;
  unsigned long desktop = 0, current = 0;
  if (!ReadCardinal(display, client, "_NET_WM_DESKTOP", &desktop)) return true;
  if (desktop == 0xFFFFFFFFul) return true;
  if (!ReadCardinal(display, DefaultRootWindow(display), "_NET_CURRENT_DESKTOP", &current)) return true;
  return desktop == current;
}

bool ScreenReadable(Display* display) {
  ErrorTrap trap;
  XImage* pixel = XGetImage(display, DefaultRootWindow(display), 0, 0, 1, 1, AllPlanes, ZPixmap);
  if (!pixel) return false;
  XDestroyImage(pixel);
  return true;
}

}  // namespace deskops
