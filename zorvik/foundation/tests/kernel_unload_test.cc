// Loading and unloading the kernel library many times loses nothing: the
// leak checker of a sanitized build finds no allocation left unreachable.
#include <dlfcn.h>
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

TEST(KernelUnloadTest, ThousandLoadsAndUnloadsLoseNothing) {
  for (int i = 0; i < 1000; ++i) {
    void* kernel = dlopen(ZORVIK_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, kernel) << dlerror();
    ASSERT_EQ(0, dlclose(kernel)) << dlerror();
    // Really unloaded each time, not kept for the process.
    ASSERT_EQ(nullptr, dlopen(ZORVIK_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD)) << "load " << i;
  }
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_EQ(0, __lsan_do_recoverable_leak_check());
#endif
}

}  // namespace
