#include "modules/scenegl/tests/window_probe.h"

ProbeWindow::ProbeWindow(const char* display, int width, int height) {
  if (display) {
    m_window = scenegl_testing::TestWindow::OnDisplay(display, width, height, &m_error);
  } else {
    m_window = scenegl_testing::TestWindow::Headless(width, height, &m_error);
  }
}

void* ProbeWindow::Handle() { return m_window ? m_window->Handle() : nullptr; }
