/*
 * Turns desktop events and timers into calls on theApp. The first loop entry starts the launch,
 * which creates the file and desktop event services, then a one-shot idle timer and a repeating
 * time-change timer, and last reports the finished launch. Callbacks capture this object, so its
 * timers must be gone before it is.
 */
#include "modules/wndmac/app/app_controller.h"

#include "modules/wndmac/app/wndmac_app.h"
#include "modules/wndmac/platform/desktop_events.h"
#include "modules/wndmac/platform/main_context.h"
#include "modules/wndmac/platform/open_files.h"

namespace {

const int kUrlEventDelayMs = 2000;

}  // namespace

KApplicationController::KApplicationController() = default;

KApplicationController::~KApplicationController() {
  WillTerminate();
  // Each waiting URL timer holds a pointer to this object and must not fire after its destruction.
  for (unsigned id : m_pendingUrls) wndmac::RemoveTimer(id);
}

void KApplicationController::FinishLaunching() {
  if (m_launchStarted) return;
  m_launchStarted = true;
  WillFinishLaunching();
  DidFinishLaunching();
}

void KApplicationController::WillFinishLaunching() {
  m_finishLaunching = false;
  m_openFiles = std::make_unique<wndmac::OpenFilesService>(
      [this](const std::vector<std::string>& paths) { OpenFiles(paths); },
      [this](const std::string& url) { HandleURLEvent(url); });
  wndmac::DesktopEvents::Handlers handlers;
  handlers.activation = [this](bool active) { ApplicationActive(active); };
  handlers.screen_changed = [this] { ApplicationDidChangeScreenParameters(); };
  handlers.screen_locked = [this](bool locked) { ScreenLocked(locked); };
  m_desktopEvents = std::make_unique<wndmac::DesktopEvents>(std::move(handlers));
}

void KApplicationController::DidFinishLaunching() {
  m_idleInterval = 0.1f;
  int interval_ms = static_cast<int>(static_cast<double>(m_idleInterval) * 1000.0 + 0.5);
  m_pendingIdle = wndmac::AddTimer(interval_ms, [this] {
    // The id is cleared first because this timer ends by returning false; ApplicationIdle() would
    // otherwise remove it while it runs.
    m_pendingIdle = 0;
    ApplicationIdle();
    return false;
  });
  m_veskTimer = wndmac::AddTimer(interval_ms, [] {
    theApp.OnTimeChanged();
    return true;
  });
  // Set before the report, so files opened from inside OnFinishLaunch() already count as opened
  // after launch.
  m_finishLaunching = true;
  theApp.OnFinishLaunch();
}

void KApplicationController::ApplicationIdle() {
  if (m_pendingIdle) {
    wndmac::RemoveTimer(m_pendingIdle);
    m_pendingIdle = 0;
  }
  theApp.OnIdle();
}

void KApplicationController::ApplicationNoInput(int64_t ms) { theApp.OnNoInput(static_cast<long>(ms)); }

void KApplicationController::OpenFiles(const std::vector<std::string>& paths) {
  theApp.OnOpenFiles(paths, m_finishLaunching);
}

void KApplicationController::HandleURLEvent(const std::string& url) {
  // The callback needs its own timer id, which is known only after AddTimer() returns, so both
  // sides share this cell.
  auto id = std::make_shared<unsigned>(0);
  *id = wndmac::AddTimer(kUrlEventDelayMs, [this, url, id] {
    m_pendingUrls.erase(*id);
    theApp.OnURLScheme(url);
    return false;
  });
  m_pendingUrls.insert(*id);
}

void KApplicationController::ScreenLocked(bool locked) { theApp.OnScreenLocked(locked); }

void KApplicationController::ApplicationActive(bool active) { theApp.OnActivateApp(active, 0); }

void KApplicationController::ApplicationDidChangeScreenParameters() { theApp.OnScreenChanged(); }

bool KApplicationController::ShouldTerminate() { return theApp.OnShouldTerminate(); }

// Runs on termination and again from the destructor; zeroed ids keep the second run from removing
// a timer that has since been given the same number.
void KApplicationController::WillTerminate() {
  wndmac::RemoveTimer(m_pendingIdle);
  m_pendingIdle = 0;
  wndmac::RemoveTimer(m_veskTimer);
  m_veskTimer = 0;
}
