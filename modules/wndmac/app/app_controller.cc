#include "modules/wndmac/app/app_controller.h"

#include "modules/wndmac/app/wndmac_app.h"
#include "modules/wndmac/platform/main_context.h"
#include "modules/wndmac/platform/open_files.h"

KApplicationController::KApplicationController() = default;

KApplicationController::~KApplicationController() { WillTerminate(); }

void KApplicationController::FinishLaunching() {
  if (m_launchStarted) return;
  m_launchStarted = true;
  WillFinishLaunching();
  DidFinishLaunching();
}

void KApplicationController::WillFinishLaunching() {
  m_finishLaunching = false;
  m_openFiles = std::make_unique<wndmac::OpenFilesService>(
      [this](const std::vector<std::string>& paths) { OpenFiles(paths); });
}

void KApplicationController::DidFinishLaunching() {
  m_idleInterval = 0.1f;
  int interval_ms = static_cast<int>(static_cast<double>(m_idleInterval) * 1000.0 + 0.5);
  m_pendingIdle = wndmac::AddTimer(interval_ms, [this] {
    m_pendingIdle = 0;
    ApplicationIdle();
    return false;
  });
  m_veskTimer = wndmac::AddTimer(interval_ms, [] {
    theApp.OnTimeChanged();
    return true;
  });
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

bool KApplicationController::ShouldTerminate() { return theApp.OnShouldTerminate(); }

void KApplicationController::WillTerminate() {
  wndmac::RemoveTimer(m_pendingIdle);
  m_pendingIdle = 0;
  wndmac::RemoveTimer(m_veskTimer);
  m_veskTimer = 0;
}
