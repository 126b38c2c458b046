// Fixture and program paths of tests, from roots the environment gives.
#ifndef TESTING_SUPPORT_TEST_PATHS_H_
#define TESTING_SUPPORT_TEST_PATHS_H_

#include <cstdlib>
#include <string>

namespace vx_testing {

// The build names fixtures and programs relative to the checkout or to the
// build tree, so that compile commands read alike in every clone and the
// compiler cache serves them; vx_test_env gives every test and benchmark
// program both roots, and child processes inherit them.
inline std::string Root(const char* root_variable) {
  const char* root = std::getenv(root_variable);
  return root && *root ? root : ".";
}

inline std::string RootedPath(const char* root_variable, const char* relative) {
  return Root(root_variable) + "/" + relative;
}

inline std::string SourcePath(const char* relative) { return RootedPath("VX_SOURCE_DIR", relative); }

inline std::string BinaryPath(const char* relative) { return RootedPath("VX_BINARY_DIR", relative); }

}  // namespace vx_testing

#endif  // TESTING_SUPPORT_TEST_PATHS_H_
