// Desktop notifications the application object hands on to its windows:
// the application becoming active or inactive, screen changes, and the
// screen saver's lock over the session bus (org.gnome.ScreenSaver).
#ifndef MODULES_WNDMAC_PLATFORM_DESKTOP_EVENTS_H_
#define MODULES_WNDMAC_PLATFORM_DESKTOP_EVENTS_H_

#include <functional>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;

namespace wndmac {

class DesktopEvents {
 public:
  struct Handlers {
    std::function<void(bool active)> activation;
    std::function<void()> screen_changed;
    std::function<void(bool locked)> screen_locked;
  };

  // Without a display only the lock is watched; without a session bus it
  // is not, with a log line.
  explicit DesktopEvents(Handlers handlers);
  ~DesktopEvents();
  DesktopEvents(const DesktopEvents&) = delete;
  DesktopEvents& operator=(const DesktopEvents&) = delete;

 private:
  static void OnFocusChange(void* self);
  static int CheckActivation(void* self);
  static int ReportScreenChange(void* self);
  static void OnScreenSignal(void* screen, void* self);
  static void OnLockSignal(GDBusConnection* bus, const char* sender, const char* path, const char* iface,
                           const char* signal, GVariant* params, void* self);

  Handlers m_handlers;
  bool m_active = false;
  unsigned m_activationCheck = 0;
  unsigned m_screenReport = 0;
  void* m_screen = nullptr;
  unsigned long m_monitorsChanged = 0;
  unsigned long m_sizeChanged = 0;
  GDBusConnection* m_bus = nullptr;
  unsigned m_lockSubscription = 0;
};

// The screen saver's answer; false without one.
bool QueryScreenLocked();

}  // namespace wndmac

#endif  // MODULES_WNDMAC_PLATFORM_DESKTOP_EVENTS_H_
