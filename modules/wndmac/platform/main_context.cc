/*
 * Starts GTK on X11 and drives the default GLib main context one bounded step at a time, so an
 * outer loop keeps control. GDK events dispatched in such a step pass through HandleEvent, which
 * calls the input hook, GTK and the focus observer in that order. Timers are sources on the same
 * context, so they fire while it is being iterated.
 */
#include "modules/wndmac/platform/main_context.h"

#include <gtk/gtk.h>

#include <memory>
#include <vector>

#include "modules/common/platform/system_log.h"

namespace wndmac {
namespace {

bool g_started = false;
bool g_tried = false;
std::function<void()> g_on_input;
// Plain values: the observer may be cleared while the process ends.
void (*g_on_focus_change)(void*) = nullptr;
void* g_on_focus_change_data = nullptr;

void HandleEvent(GdkEvent* event, gpointer) {
  if (g_on_input) g_on_input();
  gtk_main_do_event(event);
  if (event->type == GDK_FOCUS_CHANGE && g_on_focus_change) g_on_focus_change(g_on_focus_change_data);
}

gboolean FireTimer(gpointer data) {
  return (*static_cast<std::function<bool()>*>(data))() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

// GLib calls this when the source is destroyed, whether the function returned false or RemoveTimer
// was called.
void FreeTimer(gpointer data) { delete static_cast<std::function<bool()>*>(data); }

}  // namespace

bool StartToolkit(std::function<void()> on_input) {
  // A failed attempt is remembered too: later calls return false without trying again, and their
  // |on_input| is dropped.
  if (g_tried) return g_started;
  g_tried = true;
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) {
    PlatformSystemLog("wndmac: no display, running without windows");
    return false;
  }
  g_on_input = std::move(on_input);
  gdk_event_handler_set(HandleEvent, nullptr, nullptr);
  g_started = true;
  return true;
}

bool ToolkitStarted() { return g_started; }

void SetFocusObserver(void (*fn)(void*), void* data) {
  g_on_focus_change = fn;
  g_on_focus_change_data = data;
}

bool IterateMainContext(int timeout_ms) {
  GMainContext* ctx = g_main_context_default();
  // Fails at once, without waiting, while another thread owns the context.
  if (!g_main_context_acquire(ctx)) return false;
  gint max_priority = 0;
  g_main_context_prepare(ctx, &max_priority);
  std::vector<GPollFD> fds(16);
  gint source_timeout = -1;
  gint n;
  while ((n = g_main_context_query(ctx, max_priority, &source_timeout, fds.data(),
                                   static_cast<gint>(fds.size()))) > static_cast<gint>(fds.size())) {
    fds.resize(n);
  }
  gint wait = timeout_ms;
  // A source timeout of -1 means no deadline. With 50 asked and a source due in 10, the poll waits
  // 10.
  if (source_timeout >= 0 && source_timeout < wait) wait = source_timeout;
  g_main_context_get_poll_func(ctx)(fds.data(), n, wait);
  bool ready = g_main_context_check(ctx, max_priority, fds.data(), n);
  if (ready) g_main_context_dispatch(ctx);
  g_main_context_release(ctx);
  return ready;
}

unsigned AddTimer(int interval_ms, std::function<bool()> fn) {
  auto* data = new std::function<bool()>(std::move(fn));
  return g_timeout_add_full(G_PRIORITY_DEFAULT, interval_ms, FireTimer, data, FreeTimer);
}

void RemoveTimer(unsigned id) {
  if (id) g_source_remove(id);
}

}  // namespace wndmac
