#include "modules/wndmac/platform/system_monitors.h"

#include <gio/gio.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "modules/common/platform/system_log.h"

namespace wndmac {
namespace {

std::set<const void*>& LiveMonitors() {
  static auto* live = new std::set<const void*>();
  return *live;
}

struct Observer {
  const void* owner;
  unsigned long serial;
  ReachabilityObserver call;
};

std::vector<Observer>& Observers() {
  static auto* observers = new std::vector<Observer>();
  return *observers;
}
unsigned long g_nextObserver = 1;

void Post(NetworkMonitor* monitor) {
  // Observers may come and go while they are told: each is looked up again.
  std::vector<unsigned long> serials;
  for (const Observer& o : Observers()) serials.push_back(o.serial);
  for (unsigned long serial : serials) {
    if (!NetworkMonitor::IsLive(monitor)) return;
    auto& all = Observers();
    auto it = std::find_if(all.begin(), all.end(), [serial](const Observer& o) { return o.serial == serial; });
    if (it == all.end()) continue;
    ReachabilityObserver call = it->call;
    call(monitor);
  }
}

}  // namespace

NetworkMonitor::NetworkMonitor() {
  GNetworkMonitor* m = g_network_monitor_get_default();
  if (m) {
    m_gmonitor = g_object_ref(m);
    // The status read below is the availability: a change of it is a change.
    m_handler = g_signal_connect(m, "notify::network-available", G_CALLBACK(OnChanged), this);
    m_lastStatus = Status();
  } else {
    PlatformSystemLog("wndmac: no network monitor");
  }
  LiveMonitors().insert(this);
}

NetworkMonitor::~NetworkMonitor() {
  LiveMonitors().erase(this);
  if (m_gmonitor) {
    g_signal_handler_disconnect(m_gmonitor, m_handler);
    g_object_unref(m_gmonitor);
  }
}

int NetworkMonitor::Status() const {
  return m_gmonitor && g_network_monitor_get_network_available(G_NETWORK_MONITOR(m_gmonitor)) ? 1 : 0;
}

bool NetworkMonitor::IsLive(const void* monitor) { return monitor && LiveMonitors().count(monitor) != 0; }

void NetworkMonitor::OnChanged(void*, void*, NetworkMonitor* self) {
  int status = self->Status();
  if (status == self->m_lastStatus) return;
  self->m_lastStatus = status;
  Post(self);
}

void AddReachabilityObserver(const void* owner, ReachabilityObserver observer) {
  Observers().push_back(Observer{owner, g_nextObserver++, std::move(observer)});
}

void RemoveReachabilityObservers(const void* owner) {
  auto& all = Observers();
  all.erase(std::remove_if(all.begin(), all.end(), [owner](const Observer& o) { return o.owner == owner; }),
            all.end());
}

SleepSubscription::SleepSubscription(std::function<void(bool)> on_sleep) : m_onSleep(std::move(on_sleep)) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (!bus) {
    PlatformSystemLog(std::string("wndmac: no system bus, no sleep notifications: ") +
                      (error ? error->message : "unknown"));
    g_clear_error(&error);
    return;
  }
  m_bus = bus;
  // Only the login manager itself may report sleep.
  m_id = g_dbus_connection_signal_subscribe(bus, "org.freedesktop.login1", "org.freedesktop.login1.Manager",
                                            "PrepareForSleep", "/org/freedesktop/login1", nullptr,
                                            G_DBUS_SIGNAL_FLAGS_NONE,
                                            reinterpret_cast<GDBusSignalCallback>(OnSignal), this, nullptr);
}

SleepSubscription::~SleepSubscription() {
  if (!m_bus) return;
  g_dbus_connection_signal_unsubscribe(G_DBUS_CONNECTION(m_bus), m_id);
  g_object_unref(m_bus);
}

void SleepSubscription::OnSignal(void*, const char*, const char*, const char*, const char*, void* parameters,
                                 void* data) {
  auto* params = static_cast<GVariant*>(parameters);
  if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(b)"))) {
    PlatformSystemLog("wndmac: PrepareForSleep with unexpected arguments ignored");
    return;
  }
  gboolean sleeping = FALSE;
  g_variant_get(params, "(b)", &sleeping);
  static_cast<SleepSubscription*>(data)->m_onSleep(sleeping != FALSE);
}

}  // namespace wndmac
