// For a test that mounts a file system of its own (a small tmpfs) without
// the right to: any user may have a user and mount namespace of its own,
// where it may mount.
#ifndef TESTING_SUPPORT_MOUNT_NAMESPACE_H_
#define TESTING_SUPPORT_MOUNT_NAMESPACE_H_

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace vx_testing {

// Runs the current test again in this program inside `unshare -rm`; true
// when it did, the inner run's outcome then being this test's, so the
// caller stops. False inside the namespace already: the caller goes on
// and reports why it still cannot mount.
inline bool RanInMountNamespace() {
  static constexpr char kInside[] = "VX_MOUNT_NAMESPACE_INSIDE";
  if (std::getenv(kInside)) return false;
  char self[4096] = {};
  if (readlink("/proc/self/exe", self, sizeof(self) - 1) <= 0) {
    ADD_FAILURE() << "no path of the test program";
    return true;
  }
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string command = std::string(kInside) + "=1 /usr/bin/unshare -rm '" + self + "' --gtest_filter=" +
                              test->test_suite_name() + "." + test->name();
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  return true;
}

}  // namespace vx_testing

#endif  // TESTING_SUPPORT_MOUNT_NAMESPACE_H_
