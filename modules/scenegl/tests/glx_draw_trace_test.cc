// The OpenGL calls of the backend's drawing steps, read from an apitrace
// trace of glx_draw_trace_child, step by step between its debug markers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>

#include "modules/scenegl/tests/glx_test_support.h"
#include "testing/support/test_paths.h"

namespace scenegl_testing {
namespace {

// The dump's lines between one marker and the next, by marker name.
TEST(GlxDrawTrace, DrawingStepsAsTraced) {
  const std::string trace = ::testing::TempDir() + "scenegl_draw_" + std::to_string(getpid()) + ".trace";
  int status = 0;
  const std::string child = vx_testing::BinaryPath(SCENEGL_DRAW_TRACE_CHILD);
  const std::string log =
      RunCommand("apitrace trace --api egl --output '" + trace + "' '" + child + "' 2>&1", &status);
  ASSERT_EQ(0, status) << log;
  const std::string dump = RunCommand("apitrace dump --color=never '" + trace + "' 2>&1", &status);
  unlink(trace.c_str());
  ASSERT_EQ(0, status) << dump;
  std::map<std::string, std::string> steps = TraceSteps(dump);
  ASSERT_EQ(10u, steps.size()) << dump;

  EXPECT_NE(std::string::npos, steps["viewport"].find("glViewport(x = 0, y = 550, width = 100, height = 50)"))
      << steps["viewport"];

  // Premultiplied: the factors switch for the draw, colours are scaled by
  // alpha, and the saved factors come back.
  const std::string& premultiplied = steps["premultiplied"];
  const size_t on = premultiplied.find("glBlendFunc(sfactor = GL_ONE, dfactor = GL_ONE_MINUS_SRC_ALPHA)");
  const size_t draw = premultiplied.find("glBegin(mode = GL_TRIANGLE_FAN)");
  const size_t back = premultiplied.find(
      "glBlendFuncSeparate(sfactorRGB = GL_SRC_ALPHA, dfactorRGB = GL_ONE_MINUS_SRC_ALPHA, "
      "sfactorAlpha = GL_SRC_ALPHA, dfactorAlpha = GL_ONE_MINUS_SRC_ALPHA)");
  ASSERT_NE(std::string::npos, on) << premultiplied;
  ASSERT_NE(std::string::npos, back) << premultiplied;
  EXPECT_LT(on, draw);
  EXPECT_LT(draw, back);
  EXPECT_EQ(4u, CountOf(premultiplied, "glColor4ub(red = 128, green = 0, blue = 0, alpha = 128)")) << premultiplied;

  // The textured quad draws with blending off and turns it back on.
  const std::string& quad = steps["draw-texture"];
  const size_t off = quad.find("glDisable(cap = GL_BLEND)");
  ASSERT_NE(std::string::npos, off) << quad;
  EXPECT_LT(off, quad.find("glBegin(mode = GL_TRIANGLE_FAN)"));
  EXPECT_LT(quad.find("glEnd()"), quad.find("glEnable(cap = GL_BLEND)"));

  // No texture on unit 3: the selected unit is disabled, no unit selected.
  const std::string& unbind = steps["unbind-unit-3"];
  const size_t bound = unbind.rfind("glBindTexture(target = GL_TEXTURE_2D, texture = ");
  ASSERT_NE(std::string::npos, bound) << unbind;
  const std::string after = unbind.substr(bound);
  EXPECT_NE(std::string::npos, after.find("glDisable(cap = GL_TEXTURE_2D)")) << unbind;
  EXPECT_EQ(std::string::npos, after.find("glActiveTexture")) << unbind;
  EXPECT_EQ(std::string::npos, after.find("glDeleteTextures")) << "unit 0 keeps its texture";

  // A world setter with no program touches only fixed function; the
  // program pushed next receives the stored matrix.
  const std::string& world = steps["world-then-push"];
  EXPECT_NE(std::string::npos, world.find("glLoadMatrixf(m = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, 0, 0, 1})"))
      << world;
  EXPECT_EQ(std::string::npos, world.find("glUniform"));
  EXPECT_TRUE(std::regex_search(
      steps["push"], std::regex(R"(glUniformMatrix4fv\(location = \d+, count = 1, transpose = GL_FALSE, )"
                                R"(value = \{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, 0, 0, 1\}\))")))
      << steps["push"];

  // Shader building: a fragment-only text links one stage; a failing
  // fragment stops before any vertex stage; a failing vertex stage of two
  // sources links nothing.
  const std::string& fragmentOnly = steps["fragment-only"];
  EXPECT_EQ(1u, CountOf(fragmentOnly, "glAttachShader")) << fragmentOnly;
  EXPECT_NE(std::string::npos, fragmentOnly.find("GL_LINK_STATUS, params = &1")) << fragmentOnly;
  const std::string& broken = steps["broken-fragment"];
  EXPECT_EQ(1u, CountOf(broken, "glCreateShader(type = GL_FRAGMENT_SHADER)")) << broken;
  EXPECT_EQ(0u, CountOf(broken, "GL_VERTEX_SHADER")) << broken;
  EXPECT_EQ(0u, CountOf(broken, "glCreateProgram")) << broken;
  const std::string& brokenVertex = steps["broken-vertex"];
  EXPECT_EQ(1u, CountOf(brokenVertex, "glCreateShader(type = GL_VERTEX_SHADER)")) << brokenVertex;
  EXPECT_EQ(2u, CountOf(brokenVertex, "glDeleteShader")) << brokenVertex;
  EXPECT_EQ(0u, CountOf(brokenVertex, "glCreateProgram")) << brokenVertex;
}

}  // namespace
}  // namespace scenegl_testing
