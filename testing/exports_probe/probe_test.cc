/*
 * Loads two probe libraries into one process with global symbols and has each log a line through
 * its own sink. The tag in the returned text shows whose logging state served the call, and symbol
 * lookups check what a library leaves visible.
 */
#include <dlfcn.h>

#include <string>

#include <gtest/gtest.h>

#include "testing/support/test_paths.h"

namespace {

using ProbeFn = int (*)(char*, int);

class Library {
 public:
  explicit Library(const char* path)
      : handle_(dlopen(path, RTLD_NOW | RTLD_GLOBAL)) {}
  ~Library() {
    if (handle_) dlclose(handle_);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  void* handle() const { return handle_; }
  std::string Call(const char* entry) const {
    // Callers assert the handle first, as a null one would not confine the lookup to this library.
    auto fn = reinterpret_cast<ProbeFn>(dlsym(handle_, entry));
    if (!fn) return "missing entry";
    char line[256] = {0};
    fn(line, sizeof line);
    return line;
  }

 private:
  void* handle_;
};

TEST(SharedLibraryExports, EachLibraryKeepsItsOwnLoggingState) {
  Library a(vx_testing::BinaryPath(PROBE_A_PATH).c_str());
  Library b(vx_testing::BinaryPath(PROBE_B_PATH).c_str());
  ASSERT_NE(a.handle(), nullptr) << dlerror();
  ASSERT_NE(b.handle(), nullptr) << dlerror();

  // Both are open with global symbols; if the utility code leaked, b's calls
  // would land in a's copy and print a's tag.
  EXPECT_EQ(a.Call("ProbeLog_a"), "[probe_a][INFO][ProbeLog_a][26]hello\n");
  // The 26 is the line of the VX_LOG statement in probe_library.cc, so moving that statement
  // changes both expected strings.
  EXPECT_EQ(b.Call("ProbeLog_b"), "[probe_b][INFO][ProbeLog_b][26]hello\n");
  EXPECT_EQ(a.Call("ProbeLog_a").rfind("[probe_a]", 0), 0u);
}

TEST(SharedLibraryExports, UtilityNamesAreNotVisible) {
  Library a(vx_testing::BinaryPath(PROBE_A_PATH).c_str());
  ASSERT_NE(a.handle(), nullptr) << dlerror();
  EXPECT_EQ(dlsym(a.handle(), "_ZN10vx_utility10LogMessage9g_log_tagB5cxx11E"), nullptr);
  EXPECT_EQ(dlsym(a.handle(), "ProbeLog_b"), nullptr);
}

}  // namespace
