// Keeping the display awake: the X server's screen saver is suspended for
// this client and, where the session bus has one, the desktop's screen saver
// service is asked to inhibit. At most one inhibit is held at a time.
#include <X11/extensions/scrnsaver.h>
#include <gio/gio.h>

#include <cstdlib>

#include "modules/DeskOps/deskops_functions.h"
#include "modules/DeskOps/platform/x_stacking.h"
#include "modules/common/platform/system_log.h"

__attribute__((visibility("default"))) unsigned int assertionID = 0;

namespace {

constexpr char kService[] = "org.freedesktop.ScreenSaver";
constexpr char kPath[] = "/org/freedesktop/ScreenSaver";
constexpr char kInhibitName[] = "Describe Activity Type";
constexpr int kCallTimeoutMs = 5000;

struct Inhibit {
  bool held = false;
  bool x_suspended = false;
  bool cookie = false;
};
Inhibit g_inhibit;

// The session bus, or null. Without an address nothing is autolaunched.
GDBusConnection* SessionBus() {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) return nullptr;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) PlatformSystemLogf("[ScreenSaver] no session bus: %s", error ? error->message : "?");
  if (error) g_error_free(error);
  return bus;
}

GVariant* CallScreenSaver(GDBusConnection* bus, const char* method, GVariant* args, const GVariantType* reply) {
  GError* error = nullptr;
  GVariant* result = g_dbus_connection_call_sync(bus, kService, kPath, kService, method, args, reply,
                                                 G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  if (!result) PlatformSystemLogf("[ScreenSaver] %s failed: %s", method, error ? error->message : "?");
  if (error) g_error_free(error);
  return result;
}

}  // namespace

void disableScreenSaver() {
  if (g_inhibit.held) return;
  g_inhibit.held = true;
  if (Display* display = deskops::ToolkitXDisplay()) {
    XScreenSaverSuspend(display, True);
    XFlush(display);
    g_inhibit.x_suspended = true;
  }
  GDBusConnection* bus = SessionBus();
  if (!bus) return;
  const char* application = g_get_prgname() ? g_get_prgname() : "DeskOps";
  GVariant* reply = CallScreenSaver(bus, "Inhibit", g_variant_new("(ss)", application, kInhibitName),
                                    G_VARIANT_TYPE("(u)"));
  if (reply) {
    guint32 cookie = 0;
    g_variant_get(reply, "(u)", &cookie);
    g_variant_unref(reply);
    assertionID = cookie;
    g_inhibit.cookie = true;
  }
  g_object_unref(bus);
}

void restoreScreenSaver() {
  if (!g_inhibit.held) return;
  if (g_inhibit.x_suspended) {
    if (Display* display = deskops::ToolkitXDisplay()) {
      XScreenSaverSuspend(display, False);
      XFlush(display);
    }
  }
  if (g_inhibit.cookie) {
    if (GDBusConnection* bus = SessionBus()) {
      GVariant* reply = CallScreenSaver(bus, "UnInhibit", g_variant_new("(u)", assertionID), nullptr);
      if (reply) g_variant_unref(reply);
      g_object_unref(bus);
    }
  }
  g_inhibit = Inhibit();
}
