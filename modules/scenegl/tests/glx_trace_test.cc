// What the OpenGL backend asks of EGL and OpenGL, read from an apitrace
// trace of one frame (glx_trace_child) on a private Xvfb.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <regex>

#include "modules/scenegl/tests/glx_test_support.h"
#include "testing/support/test_paths.h"

namespace scenegl_testing {
namespace {

TEST(GlxTrace, FrameCallsAsTraced) {
  XvfbServer server;
  std::string error;
  ASSERT_TRUE(server.Start(640, 480, &error)) << error;
  const std::string trace = ::testing::TempDir() + "scenegl_frame_" + std::to_string(getpid()) + ".trace";
  int status = 0;
  const std::string child = vx_testing::BinaryPath(SCENEGL_TRACE_CHILD);
  const std::string log = RunCommand("apitrace trace --api egl --output '" + trace + "' '" + child + "' " +
                                         server.Display() + " 2>&1",
                                     &status);
  ASSERT_EQ(0, status) << log;
  const std::string dump = RunCommand("apitrace dump --color=never '" + trace + "' 2>&1", &status);
  unlink(trace.c_str());
  ASSERT_EQ(0, status) << dump;

  EXPECT_TRUE(std::regex_search(dump, std::regex(R"(eglSwapInterval\(dpy = [^,]+, interval = 1\))"))) << dump;
  EXPECT_NE(std::string::npos, dump.find("glBlendFunc(sfactor = GL_SRC_ALPHA, dfactor = GL_ONE_MINUS_SRC_ALPHA)"))
      << dump;
  EXPECT_NE(std::string::npos, dump.find("glColorMask(red = GL_TRUE, green = GL_TRUE, blue = GL_TRUE, alpha = GL_FALSE)"))
      << dump;
  EXPECT_NE(std::string::npos, dump.find("glDepthFunc(func = GL_LEQUAL)")) << dump;
  EXPECT_NE(std::string::npos, dump.find("glAlphaFunc(func = GL_GREATER, ref = 0)")) << dump;
  // Points (10, 20)-(30, 50) on a doubled 150-pixel-high window: the damage
  // box is twice as large and counted from the bottom. A display without
  // damaged swaps gets a full one.
  const bool damage = log.find("swap-with-damage: 1") != std::string::npos;
  ASSERT_TRUE(damage || log.find("swap-with-damage: 0") != std::string::npos) << log;
  if (damage) {
    EXPECT_TRUE(std::regex_search(
        dump, std::regex(R"(eglSwapBuffersWithDamage(KHR|EXT)\(.*rects = \{20, 50, 40, 60\}, n_rects = 1\))")))
        << dump;
  } else {
    EXPECT_TRUE(std::regex_search(dump, std::regex(R"(eglSwapBuffers\(dpy = [^,]+, surface = [^)]+\) = EGL_TRUE)")))
        << dump;
  }
}

}  // namespace
}  // namespace scenegl_testing
