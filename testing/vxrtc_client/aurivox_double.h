// Test-side access to the pass-through processing library that the hub
// loads from the test program's folder: opens the same file and reads what
// the hub's instances were told.
#ifndef TESTING_VXRTC_CLIENT_AURIVOX_DOUBLE_H_
#define TESTING_VXRTC_CLIENT_AURIVOX_DOUBLE_H_

#include <dlfcn.h>
#include <libgen.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace vxrtc_client_testing {

class AurivoxDouble {
 public:
  struct Counts {
    int live = 0;
    int made = 0;
    long processed = 0;
    int lastLength = 0;
    int lastRenderSilent = 1;
  };

  AurivoxDouble() {
    std::vector<char> self(4096, 0);
    const ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (n <= 0) return;
    const std::string path = std::string(dirname(self.data())) + "/Aurivox.so";
    m_handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!m_handle) return;
    m_calls = reinterpret_cast<int (*)(char*, int)>(dlsym(m_handle, "AurivoxDoubleCalls"));
    m_clear = reinterpret_cast<void (*)()>(dlsym(m_handle, "AurivoxDoubleClear"));
    m_counts = reinterpret_cast<void (*)(int*, int*, long*, int*, int*)>(dlsym(m_handle, "AurivoxDoubleCounts"));
  }
  ~AurivoxDouble() {
    if (m_handle) dlclose(m_handle);
  }
  AurivoxDouble(const AurivoxDouble&) = delete;
  AurivoxDouble& operator=(const AurivoxDouble&) = delete;

  bool loaded() const { return m_calls && m_clear && m_counts; }

  std::string Calls() const {
    if (!m_calls) return std::string();
    const int size = m_calls(nullptr, 0);
    std::vector<char> text(static_cast<size_t>(size) + 1, 0);
    m_calls(text.data(), size + 1);
    return std::string(text.data());
  }
  void Clear() const {
    if (m_clear) m_clear();
  }
  Counts counts() const {
    Counts c;
    if (m_counts) m_counts(&c.live, &c.made, &c.processed, &c.lastLength, &c.lastRenderSilent);
    return c;
  }

 private:
  void* m_handle = nullptr;
  int (*m_calls)(char*, int) = nullptr;
  void (*m_clear)() = nullptr;
  void (*m_counts)(int*, int*, long*, int*, int*) = nullptr;
};

}  // namespace vxrtc_client_testing

#endif  // TESTING_VXRTC_CLIENT_AURIVOX_DOUBLE_H_
