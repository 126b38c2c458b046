// The native-window capsule for the desktop modules, and the module's
// start-up: Xlib must be thread-safe before its first call, as renderers
// draw into the windows from their own threads.
#include <X11/Xlib.h>
#include <gtk/gtk.h>

#include <cmath>
#include <vector>

#include "modules/common/py_compat.h"
#include "modules/wndmac/api/native_window.h"
#include "modules/wndmac/module_functions.h"
#include "modules/wndmac/platform/k_window.h"

namespace wndmac {
namespace {

// Turns a handle from outside into a window, or null when it is not a live one; the entries then
// answer null, 0, false or -1.
KWindow* Checked(const void* hwnd) {
  return KWindow::IsWindow(hwnd) ? static_cast<KWindow*>(const_cast<void*>(hwnd)) : nullptr;
}

bool IsWindowEntry(const void* hwnd) { return KWindow::IsWindow(hwnd); }

void* GtkWindowEntry(const void* hwnd) {
  KWindow* k = Checked(hwnd);
  return k ? k->Gtk() : nullptr;
}

// Converts to an origin at the primary monitor's top-left corner, y downwards. With a monitor
// height of 1080, a frame at y 100 that is 300 high has its top at 400, so |y| becomes 680. Each
// out pointer may be null.
bool FrameEntry(const void* hwnd, int* x, int* y, int* width, int* height) {
  KWindow* k = Checked(hwnd);
  if (!k) return false;
  Rect f = k->Frame();
  int h = QueryPrimaryMonitor().height;
  if (x) *x = static_cast<int>(std::trunc(f.x));
  if (y) *y = h - static_cast<int>(std::trunc(f.y + f.height));
  if (width) *width = static_cast<int>(f.width);
  if (height) *height = static_cast<int>(f.height);
  return true;
}

int LevelEntry(const void* hwnd) {
  KWindow* k = Checked(hwnd);
  return k ? k->Level() : 0;
}

void* ParentEntry(const void* hwnd) {
  KWindow* k = Checked(hwnd);
  return k ? k->Parent() : nullptr;
}

// Prefers the key window, then the first open window that has a window object; null when there is
// none.
void* MainWindowEntry() {
  KWindow* first = nullptr;
  for (KWindow* k : KWindow::All()) {
    if (k->Closed() || !k->CWindow()) continue;
    if (k->IsKeyWindow()) return k;
    if (!first) first = k;
  }
  return first;
}

// Takes y downwards and flips it, so the lower bound is exclusive and the upper inclusive. In a
// frame from 100 to 400 on a height of 1080, y 680 gives 400 and is inside, while y 980 gives 100
// and is outside.
bool ContainsPoint(KWindow* k, int x, int y, int screenHeight) {
  if (k->Closed() || !k->IsVisible()) return false;
  Rect f = k->Frame();
  double py = static_cast<double>(screenHeight) - y;
  return x >= f.x && x < f.x + f.width && py > f.y && py <= f.y + f.height;
}

void* WindowAtPointEntry(int x, int y) {
  int h = QueryPrimaryMonitor().height;
  std::vector<KWindow*> windows = KWindow::All();
  // Where windows overlap, the one stacked highest answers: the window
  // manager's stacking order, top first.
  GList* stack = gdk_screen_get_window_stack(gdk_screen_get_default());
  KWindow* found = nullptr;
  // The list runs bottom to top, hence the walk from its end. Windows of other programs match none
  // of ours and are passed over.
  for (GList* l = g_list_last(stack); l && !found; l = l->prev) {
    for (KWindow* k : windows) {
      GtkWindow* gtk = k->Gtk();
      if (gtk && gtk_widget_get_window(GTK_WIDGET(gtk)) == l->data && ContainsPoint(k, x, y, h)) {
        found = k;
        break;
      }
    }
  }
  // The caller owns the list and a reference to each window in it.
  g_list_free_full(stack, g_object_unref);
  if (found) return found;
  // Without a stacking order from the window manager: the first one made.
  for (KWindow* k : windows) {
    if (ContainsPoint(k, x, y, h)) return k;
  }
  return nullptr;
}

bool AttachChildEntry(const void* hwnd, void* child) {
  KWindow* k = Checked(hwnd);
  // GTK_IS_WINDOW reads the object's type, so a |child| that is not a KWindow must point to a live
  // GObject.
  if (!k || !child || (!KWindow::IsWindow(child) && !GTK_IS_WINDOW(child))) return false;
  k->AddChildWindow(child);
  return true;
}

bool DetachChildEntry(const void* hwnd, void* child) {
  KWindow* k = Checked(hwnd);
  if (!k || !k->HasChild(child)) return false;
  k->RemoveChildWindow(child);
  return true;
}

int TitleButtonStateEntry(const void* hwnd, int button) {
  KWindow* k = Checked(hwnd);
  bool enabled = false;
  // The number is checked before it becomes a TitleButton; -1 also covers a window without that
  // button.
  if (!k || button < kCloseButton || button > kZoomButton ||
      !k->TitleButtonEnabled(static_cast<TitleButton>(button), &enabled)) {
    return -1;
  }
  return enabled ? 1 : 0;
}

bool SetTitleButtonEnabledEntry(const void* hwnd, int button, bool enabled) {
  KWindow* k = Checked(hwnd);
  bool ignored = false;
  // The current state is read just to learn whether the button exists, as setting a missing one
  // would go unnoticed.
  if (!k || button < kCloseButton || button > kZoomButton ||
      !k->TitleButtonEnabled(static_cast<TitleButton>(button), &ignored)) {
    return false;
  }
  k->SetTitleButtonEnabled(static_cast<TitleButton>(button), enabled);
  return true;
}

int MenuBarHeightEntry(const void* hwnd) {
  KWindow* k = Checked(hwnd);
  return k ? k->MenuBarHeight() : 0;
}

const NativeWindowApi kApi = {kNativeWindowApiVersion, sizeof(NativeWindowApi), IsWindowEntry, GtkWindowEntry,
                              FrameEntry, LevelEntry, ParentEntry, MainWindowEntry, WindowAtPointEntry,
                              AttachChildEntry, DetachChildEntry, TitleButtonStateEntry, MenuBarHeightEntry,
                              SetTitleButtonEnabledEntry};

}  // namespace
}  // namespace wndmac

bool InitWndmacModule(PyObject* module) {
  XInitThreads();
  // The capsule holds a bare pointer to a static table, so it needs no destructor.
  PyObject* capsule = PyCapsule_New(const_cast<wndmac::NativeWindowApi*>(&wndmac::kApi),
                                    WNDMAC_NATIVE_WINDOW_API_CAPSULE, nullptr);
  if (!capsule) return false;
  if (PyModule_AddObject(module, "_native_window_api", capsule) < 0) {
    // PyModule_AddObject takes over the reference only on success, so it is dropped here.
    Py_DECREF(capsule);
    return false;
  }
  return true;
}
