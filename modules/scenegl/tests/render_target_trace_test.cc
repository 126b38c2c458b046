// Scratch targets under apitrace: the first frame makes both, a frame with
// the same sizes makes no texture, a new inner size makes exactly one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>

#include "modules/scenegl/tests/glx_test_support.h"
#include "testing/support/test_paths.h"

namespace scenegl_testing {
namespace {

TEST(RenderTargetTrace, ScratchTargetsAreMadeOnlyForNewSizes) {
  const std::string trace = ::testing::TempDir() + "scenegl_rt_" + std::to_string(getpid()) + ".trace";
  int status = 0;
  const std::string child = vx_testing::BinaryPath(SCENEGL_RT_TRACE_CHILD);
  const std::string log =
      RunCommand("apitrace trace --api egl --output '" + trace + "' '" + child + "' 2>&1", &status);
  ASSERT_EQ(0, status) << log;
  const std::string dump = RunCommand("apitrace dump --color=never '" + trace + "' 2>&1", &status);
  unlink(trace.c_str());
  ASSERT_EQ(0, status) << dump;
  std::map<std::string, std::string> steps = TraceSteps(dump);
  ASSERT_EQ(3u, steps.count("first-frame") + steps.count("same-sizes") + steps.count("new-inner-size")) << dump;
  const size_t first = CountOf(steps["first-frame"], "glGenTextures(");
  EXPECT_GE(first, 2u) << steps["first-frame"];
  EXPECT_EQ(0u, CountOf(steps["same-sizes"], "glGenTextures(")) << steps["same-sizes"];
  EXPECT_EQ(first / 2, CountOf(steps["new-inner-size"], "glGenTextures(")) << steps["new-inner-size"];
}

}  // namespace
}  // namespace scenegl_testing
