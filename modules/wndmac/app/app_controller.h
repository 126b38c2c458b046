// The application object's delegate: launch, timers, idle and no-input
// reports, opened files and URLs, activation, screen changes and screen
// lock, termination, handed on to theApp.
#ifndef MODULES_WNDMAC_APP_APP_CONTROLLER_H_
#define MODULES_WNDMAC_APP_APP_CONTROLLER_H_

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace wndmac {
class DesktopEvents;
class OpenFilesService;
}

class KApplicationController {
 public:
  KApplicationController();
  ~KApplicationController();
  KApplicationController(const KApplicationController&) = delete;
  KApplicationController& operator=(const KApplicationController&) = delete;

  // Sent at every loop entry; only the first completes the launch.
  void FinishLaunching();
  void ApplicationIdle();
  void ApplicationNoInput(int64_t ms);
  void OpenFiles(const std::vector<std::string>& paths);
  // Reported to the windows two seconds after it arrived.
  void HandleURLEvent(const std::string& url);
  void ScreenLocked(bool locked);
  void ApplicationActive(bool active);
  void ApplicationDidChangeScreenParameters();
  bool ShouldTerminate();
  void WillTerminate();

  bool FinishedLaunching() const { return m_finishLaunching; }

 private:
  void WillFinishLaunching();
  void DidFinishLaunching();

  bool m_launchStarted = false;
  float m_idleInterval = 0;
  unsigned m_veskTimer = 0;
  unsigned m_pendingIdle = 0;
  bool m_finishLaunching = false;
  std::unique_ptr<wndmac::OpenFilesService> m_openFiles;
  std::unique_ptr<wndmac::DesktopEvents> m_desktopEvents;
  std::set<unsigned> m_pendingUrls;
};

#endif  // MODULES_WNDMAC_APP_APP_CONTROLLER_H_
