// Loading and unloading the kernel library many times loses nothing: the
// leak checker of a sanitized build finds no allocation left unreachable.
#include <dlfcn.h>
#include <link.h>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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
    void* kernel = dlopen(ZORVIK_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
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

TEST(KernelUnloadTest, ThousandLoadsAndUnloadsLoseNothing) {
  HeldDependencies held;
  for (int i = 0; i < 1000; ++i) {
    void* kernel = dlopen(ZORVIK_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, kernel) << dlerror();
    ASSERT_EQ(0, dlclose(kernel)) << dlerror();
    // Really unloaded each time, not kept for the process.
    ASSERT_FALSE(Loaded(ZORVIK_LIBRARY_PATH)) << "load " << i;
  }
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_EQ(0, __lsan_do_recoverable_leak_check());
#endif
}

}  // namespace
