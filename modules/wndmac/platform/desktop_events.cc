#include "modules/wndmac/platform/desktop_events.h"

#include <gtk/gtk.h>

#include <string>

#include "modules/common/platform/system_log.h"
#include "modules/wndmac/platform/main_context.h"

namespace wndmac {
namespace {

const char kScreenSaverName[] = "org.gnome.ScreenSaver";
const char kScreenSaverPath[] = "/org/gnome/ScreenSaver";
const char kScreenSaverInterface[] = "org.gnome.ScreenSaver";

bool AnyWindowActive() {
  GList* windows = gtk_window_list_toplevels();
  bool active = false;
  for (GList* it = windows; it && !active; it = it->next) active = gtk_window_is_active(GTK_WINDOW(it->data));
  g_list_free(windows);
  return active;
}

}  // namespace

DesktopEvents::DesktopEvents(Handlers handlers) : m_handlers(std::move(handlers)) {
  if (ToolkitStarted()) {
    SetFocusObserver(OnFocusChange, this);
    m_screen = gdk_screen_get_default();
    m_monitorsChanged = g_signal_connect(m_screen, "monitors-changed", G_CALLBACK(OnScreenSignal), this);
    m_sizeChanged = g_signal_connect(m_screen, "size-changed", G_CALLBACK(OnScreenSignal), this);
  }
  GError* error = nullptr;
  m_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!m_bus) {
    PlatformSystemLog(std::string("wndmac: screen lock is not watched: ") + (error ? error->message : "no bus"));
    g_clear_error(&error);
    return;
  }
  m_lockSubscription = g_dbus_connection_signal_subscribe(
      m_bus, kScreenSaverName, kScreenSaverInterface, "ActiveChanged", kScreenSaverPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, OnLockSignal, this, nullptr);
}

DesktopEvents::~DesktopEvents() {
  if (m_screen) {
    SetFocusObserver(nullptr, nullptr);
    g_signal_handler_disconnect(m_screen, m_monitorsChanged);
    g_signal_handler_disconnect(m_screen, m_sizeChanged);
  }
  if (m_activationCheck) g_source_remove(m_activationCheck);
  if (m_screenReport) g_source_remove(m_screenReport);
  if (m_bus) {
    if (m_lockSubscription) g_dbus_connection_signal_unsubscribe(m_bus, m_lockSubscription);
    g_object_unref(m_bus);
  }
}

// Focus moving between two of our windows passes through a moment with none
// active: the state is read once the events in hand are handled.
void DesktopEvents::OnFocusChange(void* self) {
  auto* events = static_cast<DesktopEvents*>(self);
  if (!events->m_activationCheck) events->m_activationCheck = g_idle_add(CheckActivation, events);
}

int DesktopEvents::CheckActivation(void* self) {
  auto* events = static_cast<DesktopEvents*>(self);
  events->m_activationCheck = 0;
  bool active = AnyWindowActive();
  if (active != events->m_active) {
    events->m_active = active;
    if (events->m_handlers.activation) events->m_handlers.activation(active);
  }
  return G_SOURCE_REMOVE;
}

// The toolkit reports a new screen size and new monitors separately; one
// change is told once.
void DesktopEvents::OnScreenSignal(void*, void* self) {
  auto* events = static_cast<DesktopEvents*>(self);
  if (!events->m_screenReport)
    events->m_screenReport = g_idle_add(ReportScreenChange, events);
}

int DesktopEvents::ReportScreenChange(void* self) {
  auto* events = static_cast<DesktopEvents*>(self);
  events->m_screenReport = 0;
  if (events->m_handlers.screen_changed) events->m_handlers.screen_changed();
  return G_SOURCE_REMOVE;
}

void DesktopEvents::OnLockSignal(GDBusConnection*, const char*, const char*, const char*, const char*,
                                 GVariant* args, void* self) {
  auto* events = static_cast<DesktopEvents*>(self);
  if (!g_variant_is_of_type(args, G_VARIANT_TYPE("(b)"))) {
    PlatformSystemLog("wndmac: screen saver sent ActiveChanged without a flag");
    return;
  }
  gboolean locked = FALSE;
  g_variant_get(args, "(b)", &locked);
  if (events->m_handlers.screen_locked) events->m_handlers.screen_locked(locked);
}

bool QueryScreenLocked() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  GVariant* reply = g_dbus_connection_call_sync(bus, kScreenSaverName, kScreenSaverPath, kScreenSaverInterface,
                                                "GetActive", nullptr, G_VARIANT_TYPE("(b)"),
                                                G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
  g_object_unref(bus);
  if (!reply) {
    g_clear_error(&error);
    return false;
  }
  gboolean active = FALSE;
  g_variant_get(reply, "(b)", &active);
  g_variant_unref(reply);
  return active;
}

}  // namespace wndmac
