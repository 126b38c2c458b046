// The system's monitors the windows subscribe to: internet reachability
// (GIO's network monitor) and sleep (logind's PrepareForSleep on the system
// bus). Main thread only; notifications arrive on the GLib main context.
#ifndef MODULES_WNDMAC_PLATFORM_SYSTEM_MONITORS_H_
#define MODULES_WNDMAC_PLATFORM_SYSTEM_MONITORS_H_

#include <functional>

namespace wndmac {

// A reachability monitor for the internet connection. From construction
// until destruction it posts "reachability changed" with itself to every
// observer on each change of its status.
class NetworkMonitor {
 public:
  NetworkMonitor();
  ~NetworkMonitor();
  NetworkMonitor(const NetworkMonitor&) = delete;
  NetworkMonitor& operator=(const NetworkMonitor&) = delete;

  // 0 not reachable, 1 reachable.
  int Status() const;
  // Whether |monitor| is a live monitor of this module.
  static bool IsLive(const void* monitor);

 private:
  static void OnChanged(void* gmonitor, void* pspec, NetworkMonitor* self);
  void* m_gmonitor = nullptr;
  int m_lastStatus = 0;
  unsigned long m_handler = 0;
};

// Observers of "reachability changed" from any monitor, by owner; an owner
// may subscribe more than once.
using ReachabilityObserver = std::function<void(NetworkMonitor*)>;
void AddReachabilityObserver(const void* owner, ReachabilityObserver observer);
void RemoveReachabilityObservers(const void* owner);

// One subscription to the system's sleep signal: |on_sleep| with true before
// sleeping, false after waking. Without a system bus it stays silent.
class SleepSubscription {
 public:
  explicit SleepSubscription(std::function<void(bool)> on_sleep);
  ~SleepSubscription();
  SleepSubscription(const SleepSubscription&) = delete;
  SleepSubscription& operator=(const SleepSubscription&) = delete;

 private:
  static void OnSignal(void* connection, const char* sender, const char* path, const char* iface,
                       const char* signal, void* parameters, void* data);
  std::function<void(bool)> m_onSleep;
  void* m_bus = nullptr;
  unsigned m_id = 0;
};

}  // namespace wndmac

#endif  // MODULES_WNDMAC_PLATFORM_SYSTEM_MONITORS_H_
