#include "modules/wndmac/platform/app_windows.h"

#include <gtk/gtk.h>

#include "modules/wndmac/platform/main_context.h"

namespace wndmac {
namespace {

const char kWindowObjectKey[] = "cwindow";

}  // namespace

void SetWindowObject(void* native_window, MainWnd* wnd) {
  if (native_window) g_object_set_data(G_OBJECT(native_window), kWindowObjectKey, wnd);
}

MainWnd* WindowObjectOf(void* native_window) {
  return native_window ? static_cast<MainWnd*>(g_object_get_data(G_OBJECT(native_window), kWindowObjectKey))
                       : nullptr;
}

void ForEachApplicationWindow(const std::function<void(MainWnd*)>& fn) {
  if (!ToolkitStarted()) return;
  GList* windows = gtk_window_list_toplevels();
  for (GList* it = windows; it; it = it->next) g_object_ref(it->data);
  for (GList* it = windows; it; it = it->next) {
    if (MainWnd* wnd = WindowObjectOf(it->data)) fn(wnd);
  }
  g_list_free_full(windows, g_object_unref);
}

}  // namespace wndmac
