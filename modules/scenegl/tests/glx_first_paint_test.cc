// The renderer with the OpenGL backend on an X window of a private Xvfb: the
// first composition reaches the window's owner as message 1123 (6, 0), once
// per first paint, and its pixels reach the window.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "modules/scenegl/crender.h"
#include "modules/scenegl/glx_render.h"
#include "modules/scenegl/tests/python_environment.h"
#include "modules/scenegl/testing/test_window.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace scenegl_testing {
namespace {

const auto* const kPython = ::testing::AddGlobalTestEnvironment(new PythonEnvironment);

int FirstPaints(TestWindow& window) {
  int count = 0;
  for (const PostedMessage& m : window.Posts()) {
    EXPECT_EQ(m.message, 1123);
    EXPECT_EQ(m.wParam, 6u);
    EXPECT_EQ(m.lParam, 0);
    ++count;
  }
  return count;
}

TEST(GlxFirstPaintTest, FirstCompositionIsReportedOnceAndDrawn) {
  // Mesa unloads its driver with the last display; kept loaded, whatever it
  // leaves behind is named in leak reports.
  dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
  XvfbServer server;
  std::string error;
  ASSERT_TRUE(server.Start(640, 480, &error)) << error;
  std::unique_ptr<TestWindow> window = TestWindow::OnDisplay(server.Display(), 200, 150, &error);
  ASSERT_TRUE(window) << error;

  CRender::SetBackendFactory(&CGlxRender::Factory);
  CRender render;
  ASSERT_TRUE(render.Create(window->Handle(), nullptr, GLX_RENDER, nullptr));
  render.BeginRender();
  render.Clear(255, 0, 160, 80);
  render.EndRender();
  render.FrameUpdate();
  EXPECT_EQ(FirstPaints(*window), 1);
  EXPECT_GE(render.GetFrameCount(), 1u);

  // Later frames are not first paints until the mark is reset.
  render.BeginRender();
  render.Clear(255, 0, 160, 80);
  render.EndRender();
  render.NotifyMove();
  render.FrameUpdate();
  EXPECT_EQ(FirstPaints(*window), 1);
  render.ResetFirstPaint();
  render.BeginRender();
  render.Clear(255, 0, 160, 80);
  render.EndRender();
  render.NotifyMove();
  render.FrameUpdate();
  EXPECT_EQ(FirstPaints(*window), 2);

  // The cleared colour on the window, read through a connection of our own
  // until the frame shows.
  Display* display = XOpenDisplay(server.Display().c_str());
  ASSERT_TRUE(display);
  unsigned long centre = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  do {
    XImage* image = XGetImage(display, window->XWindow(), 0, 0, 200, 150, AllPlanes, ZPixmap);
    ASSERT_TRUE(image);
    centre = XGetPixel(image, 100, 75) & 0xFFFFFF;
    XDestroyImage(image);
    if (centre == 0x00A050) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  XCloseDisplay(display);
  EXPECT_EQ(centre, 0x00A050ul);
  render.Close();
}

}  // namespace
}  // namespace scenegl_testing
