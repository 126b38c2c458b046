// Small helpers shared by the socket tests of both builds.
#ifndef ZORVIK_NET_TESTS_NET_TEST_UTIL_H_
#define ZORVIK_NET_TESTS_NET_TEST_UTIL_H_

#include <unistd.h>

#include <chrono>
#include <random>
#include <string>

#include "testing/support/thread_count.h"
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

using vx_testing::ThreadCount;
using vx_testing::ThreadCountDownTo;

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
