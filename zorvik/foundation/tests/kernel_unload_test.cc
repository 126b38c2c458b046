// Loading and unloading the kernel library many times loses nothing: the
// leak checker of a sanitized build finds no allocation left unreachable,
// and a plain build's heap does not grow with the cycles.
#include <dlfcn.h>
#include <link.h>
#include <malloc.h>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/support/loopback_ports.h"
#include "testing/support/test_paths.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

constexpr char kOpenMpRuntime[] = "libgomp.so.1";

std::set<std::string> LoadedObjects() {
  std::set<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* out) {
        if (info->dlpi_name && *info->dlpi_name) static_cast<std::set<std::string>*>(out)->insert(info->dlpi_name);
        return 0;
      },
      &names);
  return names;
}

bool Loaded(const char* name) {
  void* handle = dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

// Holds the kernel's dependencies for the test's life, so that each load is
// quick, except those that bring the OpenMP runtime while it is not loaded:
// its start-up is what lost memory, so unless the kernel keeps it, it must
// load and unload with the kernel every time.
class HeldDependencies {
 public:
  HeldDependencies() {
    const std::set<std::string> before = LoadedObjects();
    void* kernel = dlopen(vx_testing::BinaryPath(ZORVIK_LIBRARY_PATH).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!kernel) return;
    const std::set<std::string> with = LoadedObjects();
    dlclose(kernel);
    for (const std::string& name : with) {
      if (before.count(name) || name.find("Zorvik") != std::string::npos) continue;
      const bool runtime = Loaded(kOpenMpRuntime);
      void* held = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!held) continue;
      if (!runtime && Loaded(kOpenMpRuntime)) {
        dlclose(held);
      } else {
        m_held.push_back(held);
      }
    }
  }
  ~HeldDependencies() {
    for (auto it = m_held.rbegin(); it != m_held.rend(); ++it) dlclose(*it);
  }

 private:
  std::vector<void*> m_held;
};

// One load in which a publisher starts a live stream (its session makes the
// process-wide TLS context), fails to connect and is released.
void PublishOnceInALoad(const std::string& url) {
  void* kernel = dlopen(vx_testing::BinaryPath(ZORVIK_LIBRARY_PATH).c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, kernel) << dlerror();
  using Create = void* (*)();
  using Release = void (*)(void*);
  using Start = bool (*)(void*, char*);
  // Slots of the publisher's interface.
  enum { kRelease = 0, kStartLive = 2, kReleaseRtmp = 4 };
  auto create = reinterpret_cast<Create>(dlsym(kernel, "CreateTarnRtmp"));
  ASSERT_NE(nullptr, create) << dlerror();
  void* publisher = create();
  ASSERT_NE(nullptr, publisher);
  void** slots = *static_cast<void***>(publisher);
  std::string target = url;
  EXPECT_FALSE(reinterpret_cast<Start>(slots[kStartLive])(publisher, &target[0]));
  EXPECT_NE(nullptr, *static_cast<void**>(dlsym(kernel, "RTMP_TLS_ctx")));
  reinterpret_cast<Release>(slots[kReleaseRtmp])(publisher);
  reinterpret_cast<Release>(slots[kRelease])(publisher);
  ASSERT_EQ(0, dlclose(kernel)) << dlerror();
  ASSERT_FALSE(Loaded(vx_testing::BinaryPath(ZORVIK_LIBRARY_PATH).c_str()));
}

TEST(KernelUnloadTest, ThousandLoadsAndUnloadsLoseNothing) {
  HeldDependencies held;
  for (int i = 0; i < 1000; ++i) {
    void* kernel = dlopen(vx_testing::BinaryPath(ZORVIK_LIBRARY_PATH).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, kernel) << dlerror();
    ASSERT_EQ(0, dlclose(kernel)) << dlerror();
    // Really unloaded each time, not kept for the process.
    ASSERT_FALSE(Loaded(vx_testing::BinaryPath(ZORVIK_LIBRARY_PATH).c_str())) << "load " << i;
  }
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_EQ(0, __lsan_do_recoverable_leak_check());
#endif
}

TEST(KernelUnloadTest, LoadsWithAPublisherLoseNothing) {
  constexpr int kCycles = 30;
  HeldDependencies held;
  vx_testing::RefusingLoopbackPort refusing;
  ASSERT_NE(0, refusing.port());
  const std::string url = "rtmp://127.0.0.1:" + std::to_string(refusing.port()) + "/live/stream";
  // The first cycle makes what the held libraries keep for the process.
  PublishOnceInALoad(url);
  const long long before = static_cast<long long>(mallinfo2().uordblks);
  for (int i = 1; i < kCycles && !HasFatalFailure(); ++i) PublishOnceInALoad(url);
  const long long grown = static_cast<long long>(mallinfo2().uordblks) - before;
#if defined(__SANITIZE_ADDRESS__)
  (void)grown;  // the sanitizer's allocator keeps no such figure
  EXPECT_EQ(0, __lsan_do_recoverable_leak_check());
#else
  // A lost TLS context (its certificate store) costs hundreds of kilobytes
  // a cycle; what stays reachable grows by a few.
  EXPECT_LT(grown, 1024 * 1024) << "bytes over " << kCycles - 1 << " cycles";
#endif
}

}  // namespace
