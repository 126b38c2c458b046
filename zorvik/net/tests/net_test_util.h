// Small helpers shared by the socket tests of both builds.
#ifndef ZORVIK_NET_TESTS_NET_TEST_UTIL_H_
#define ZORVIK_NET_TESTS_NET_TEST_UTIL_H_

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>

#include "zorvik/net/base_net.h"
#include "zorvik/net/tests/recorder.h"

namespace zorvik_net_test {

inline std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string data(size, '\0');
  // No NUL bytes: gnutls-serv echoes each record as a C string.
  for (char& c : data) c = static_cast<char>(1 + gen() % 255);
  return data;
}

// Sends all of data through link in chunks of random size (1 to 65536).
inline bool SendInRandomChunks(net::INetSend* link, const std::string& data, unsigned seed) {
  std::mt19937 gen(seed);
  size_t at = 0;
  while (at < data.size()) {
    size_t chunk = 1 + gen() % 65536;
    if (chunk > data.size() - at) chunk = data.size() - at;
    const int n = link->SendData(reinterpret_cast<unsigned char*>(const_cast<char*>(data.data() + at)),
                                 static_cast<unsigned>(chunk));
    if (n < 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

inline int ThreadCount() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
  }
  return count;
}

// The thread count once it comes back to |expected|, or after a 60-s hang
// guard: a joined thread can stay listed for a moment while the kernel
// finishes its exit.
inline int ThreadCountSettling(int expected) {
  int count = ThreadCount();
  for (int i = 0; i < 6000 && count != expected; ++i) {
    usleep(10000);
    count = ThreadCount();
  }
  return count;
}

inline int64_t ElapsedMs(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

// Releases a transport at the end of a test scope.
struct NetReleaser {
  void operator()(net::IBaseNet* net) const {
    if (net) net->ReleaseNet();
  }
};

}  // namespace zorvik_net_test

#endif  // ZORVIK_NET_TESTS_NET_TEST_UTIL_H_
