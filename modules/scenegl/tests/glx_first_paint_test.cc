// The renderer with the OpenGL backend on an X window of a private Xvfb: the
// first composition reaches the window's owner as message 1123 (6, 0), once
// per first paint, and its pixels reach the window.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <vector>

#include "modules/scenegl/crender.h"
#include "modules/scenegl/glx_render.h"
#include "modules/scenegl/tests/python_environment.h"
#include "modules/scenegl/testing/test_window.h"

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
  // One green frame, drawn after a move so that the whole window is dirty.
  auto paint = [&render] {
    render.BeginRender();
    render.Clear(255, 0, 160, 80);
    render.EndRender();
    render.NotifyMove();
    render.FrameUpdate();
  };
  paint();
  EXPECT_EQ(FirstPaints(*window), 1);
  EXPECT_GE(render.GetFrameCount(), 1u);

  // Later frames are not first paints until the mark is reset.
  paint();
  EXPECT_EQ(FirstPaints(*window), 1);
  render.ResetFirstPaint();
  paint();
  EXPECT_EQ(FirstPaints(*window), 2);

  // The cleared colour on the window.
  EXPECT_EQ(window->PixelsOnceShown({{100, 75}}, 0x00A050), std::vector<unsigned long>{0x00A050});
  render.Close();
}

}  // namespace
}  // namespace scenegl_testing
