// Pieces shared by the drawing tests of the OpenGL backend: a ready backend
// on a headless window, a pixel projection and a frame opened on it.
#ifndef MODULES_SCENEGL_TESTS_GLX_DRAW_SUPPORT_H_
#define MODULES_SCENEGL_TESTS_GLX_DRAW_SUPPORT_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "modules/scenegl/tests/glx_test_support.h"

namespace scenegl_testing {

// Row-vector projection of pixel coordinates (origin top left) to clip space.
inline Matrix44f PixelProjection(float width, float height) {
  Matrix44f m;
  m.m[0] = 2.0f / width;
  m.m[5] = -2.0f / height;
  m.m[12] = -1.0f;
  m.m[13] = 1.0f;
  return m;
}

// Opens a frame on the window with a pixel projection of its size, identity
// view and world, all colour channels written, cleared to the background.
inline void BeginPixelFrame(CGlxRender& render, int width, int height, const ARGB& background) {
  render.DxBeginRender();
  glViewport(0, 0, width, height);
  Matrix44f identity;
  Matrix44f projection = PixelProjection(static_cast<float>(width), static_cast<float>(height));
  render.SetProjTransform(&projection);
  render.SetViewTransform(&identity);
  render.SetWorldTransform(&identity);
  render.ColorMask(true, true, true, true);
  render.ClearColor(0, nullptr, &background);
}

class GlxDrawTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = 64;
  static constexpr int kHeight = 48;

  void SetUp() override {
    std::string error;
    window = TestWindow::Headless(kWidth, kHeight, &error);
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
  // A frame with a pixel projection and identity view and world.
  void BeginFrame(const ARGB& background = ARGB(255, 0, 0, 0)) {
    BeginPixelFrame(*render, kWidth, kHeight, background);
  }
  // The pixel at (x, y) counted from the top left.
  Rgba At(int x, int y) { return ReadPixels(x, kHeight - 1 - y, 1, 1)[0]; }

  std::unique_ptr<TestWindow> window;
  std::unique_ptr<CGlxRender> render;
};

}  // namespace scenegl_testing

#endif  // MODULES_SCENEGL_TESTS_GLX_DRAW_SUPPORT_H_
