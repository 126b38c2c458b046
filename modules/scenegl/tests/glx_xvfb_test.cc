// The OpenGL backend on an X window of a private Xvfb: drawable sizes as
// the X server reports them (xwininfo), and presented frames reaching the
// window's pixels.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

#include "modules/scenegl/platform/vsync.h"
#include "modules/scenegl/platform/window_glue.h"
#include "modules/scenegl/tests/glx_test_support.h"

namespace scenegl_testing {
namespace {

class GlxXvfbTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Mesa unloads its driver with the last display; kept loaded, whatever
    // it leaves behind is named in leak reports.
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
    server = new XvfbServer;
    std::string error;
    if (!server->Start(640, 480, &error)) {
      startError = error;
      delete server;
      server = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(server) << startError;
    std::string error;
    window = TestWindow::OnDisplay(server->Display(), 200, 150, &error);
    ASSERT_TRUE(window) << error;
    render.reset(new CGlxRender);
    ASSERT_TRUE(CreateOn(*render, window->Handle()));
    render->InitDeviceObjects();
    ASSERT_TRUE(render->DeviceObjectsReady());
    render->DxNotifyMove();
  }
  void TearDown() override {
    if (render) render->DeleteDeviceObjects();
    render.reset();
    window.reset();
  }
  // Width and height of the window as xwininfo reports them.
  std::pair<int, int> Xwininfo() {
    char id[32];
    snprintf(id, sizeof(id), "0x%lx", window->XWindow());
    const std::string out = RunCommand("xwininfo -display " + server->Display() + " -id " + id);
    std::smatch w, h;
    if (!std::regex_search(out, w, std::regex("Width: (\\d+)")) ||
        !std::regex_search(out, h, std::regex("Height: (\\d+)")))
      return {-1, -1};
    return {std::stoi(w[1]), std::stoi(h[1])};
  }

  static XvfbServer* server;
  static std::string startError;
  std::unique_ptr<TestWindow> window;
  std::unique_ptr<CGlxRender> render;
};

XvfbServer* GlxXvfbTest::server = nullptr;
std::string GlxXvfbTest::startError;

TEST_F(GlxXvfbTest, DeviceObjectsWaitForTheViewsContext) {
  CGlxRender fresh;
  ASSERT_TRUE(CreateOn(fresh, window->Handle()));
  window->SetHasContext(false);
  fresh.InitDeviceObjects();
  EXPECT_FALSE(fresh.DeviceObjectsReady());
  EXPECT_TRUE(fresh.SamplerNames().empty());
  window->SetHasContext(true);
  fresh.InitDeviceObjects();
  EXPECT_TRUE(fresh.DeviceObjectsReady());
  EXPECT_TRUE(fresh.FBORenderTargets());
  EXPECT_EQ("g_Tex7", fresh.SamplerNames().at(7));
  fresh.DeleteDeviceObjects();
}

TEST_F(GlxXvfbTest, RefreshRateIsTheCurrentModesOrSixty) {
  int status = 0;
  const std::string out = RunCommand("xrandr --display " + server->Display() + " --current", &status);
  ASSERT_EQ(0, status) << out;
  std::smatch current;
  ASSERT_TRUE(std::regex_search(out, current, std::regex(R"(([0-9]+\.[0-9]+)\*)"))) << out;
  const double rate = std::stod(current[1]);
  const char* before = getenv("DISPLAY");
  const std::string saved = before ? before : "";
  setenv("DISPLAY", server->Display().c_str(), 1);
  EXPECT_NEAR(rate > 0.0 ? rate : 60.0, scenegl::DisplayRefreshRate(), 0.01) << out;
  setenv("DISPLAY", "", 1);
  EXPECT_EQ(60.0, scenegl::DisplayRefreshRate()) << "no display";
  if (before) {
    setenv("DISPLAY", saved.c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
}

TEST_F(GlxXvfbTest, ViewportSizeIsWhatTheServerReports) {
  const std::pair<int, int> sizes[] = {{200, 150}, {333, 97}, {64, 401}};
  for (const auto& size : sizes) {
    window->Resize(size.first, size.second);
    render->DxNotifyMove();
    int width = 0, height = 0;
    scenegl::GetViewportSize(window->Handle(), &width, &height);
    EXPECT_EQ(Xwininfo(), std::make_pair(width, height));
    EXPECT_EQ(size, std::make_pair(width, height));
    tagRECT rect{};
    render->DxGetWindowRect(&rect);
    EXPECT_EQ(size, std::make_pair(static_cast<int>(rect.right), static_cast<int>(rect.bottom)));
    render->DxBeginRender();
    unsigned long bufferWidth = 0, bufferHeight = 0;
    render->DxGetBufferSize(bufferWidth, bufferHeight);
    EXPECT_EQ(size, std::make_pair(static_cast<int>(bufferWidth), static_cast<int>(bufferHeight)));
    render->DxEndRender();
  }
}

TEST_F(GlxXvfbTest, PresentedFrameReachesTheWindow) {
  render->DxBeginRender();
  glViewport(0, 0, 200, 150);
  render->ColorMask(true, true, true, true);
  ARGB colour(255, 0, 160, 80);
  render->ClearColor(0, nullptr, &colour);
  tagRECT corner{0, 0, 10, 10};
  ARGB white(255, 255, 255, 255);
  render->SetClip2D(&corner);
  render->ClearColor(0, nullptr, &white);
  render->SetClip2D(nullptr);
  render->DxEndRender();
  render->DxPresent(nullptr, false, 1);

  // Read the window through a connection of our own until the frame shows.
  const std::vector<unsigned long> pixels = window->PixelsOnceShown({{100, 75}, {2, 2}, {2, 147}}, 0x00A050);
  ASSERT_EQ(pixels.size(), 3u);
  const unsigned long centre = pixels[0], topLeft = pixels[1], bottomLeft = pixels[2];
  EXPECT_EQ(0x00A050ul, centre);
  EXPECT_EQ(0xFFFFFFul, topLeft) << "the scissored corner is at the top";
  EXPECT_EQ(0x00A050ul, bottomLeft);
}

}  // namespace
}  // namespace scenegl_testing
