// Scratch targets under apitrace: the first frame makes both, a frame with
// the same sizes makes no texture, a new inner size makes exactly one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "modules/scenegl/tests/glx_test_support.h"

namespace scenegl_testing {
namespace {

std::map<std::string, std::string> Steps(const std::string& dump) {
  std::map<std::string, std::string> steps;
  const std::regex marker(R"re(glDebugMessageInsert\(.*buf = "([a-z0-9-]+)"\))re");
  std::istringstream lines(dump);
  std::string line, current;
  while (std::getline(lines, line)) {
    std::smatch match;
    if (std::regex_search(line, match, marker)) {
      current = match[1];
      continue;
    }
    if (!current.empty()) steps[current] += line + "\n";
  }
  return steps;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(RenderTargetTrace, ScratchTargetsAreMadeOnlyForNewSizes) {
  const std::string trace = ::testing::TempDir() + "scenegl_rt_" + std::to_string(getpid()) + ".trace";
  int status = 0;
  const std::string log =
      RunCommand("apitrace trace --api egl --output '" + trace + "' '" SCENEGL_RT_TRACE_CHILD "' 2>&1", &status);
  ASSERT_EQ(0, status) << log;
  const std::string dump = RunCommand("apitrace dump --color=never '" + trace + "' 2>&1", &status);
  unlink(trace.c_str());
  ASSERT_EQ(0, status) << dump;
  std::map<std::string, std::string> steps = Steps(dump);
  ASSERT_EQ(3u, steps.count("first-frame") + steps.count("same-sizes") + steps.count("new-inner-size")) << dump;
  const size_t first = Count(steps["first-frame"], "glGenTextures(");
  EXPECT_GE(first, 2u) << steps["first-frame"];
  EXPECT_EQ(0u, Count(steps["same-sizes"], "glGenTextures(")) << steps["same-sizes"];
  EXPECT_EQ(first / 2, Count(steps["new-inner-size"], "glGenTextures(")) << steps["new-inner-size"];
}

}  // namespace
}  // namespace scenegl_testing
