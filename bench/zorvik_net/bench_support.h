// Helpers of the socket library's benchmarks: a counting callback, a free
// loopback port and a self-signed certificate for "localhost".
#ifndef BENCH_ZORVIK_NET_BENCH_SUPPORT_H_
#define BENCH_ZORVIK_NET_BENCH_SUPPORT_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>

#include "zorvik/net/base_net.h"

namespace {

namespace net = ZORVIK_NET_NAMESPACE;

// Counts what arrives on a connection.
class Counter : public net::ISocketDumpoConnectionCallback, public net::ISocketDumpoServerCallback {
 public:
  void OnServerConnected(bool ok, void**, net::INetSend* link) override {
    std::lock_guard<std::mutex> lock(mutex);
    result = ok ? 1 : -1;
    this->link = link;
    changed.notify_all();
  }
  void OnNetDataArrive(unsigned char* data, unsigned size, void*, net::INetSend*) override {
    if (!data) return;
    std::lock_guard<std::mutex> lock(mutex);
    bytes += size;
    ++messages;
    changed.notify_all();
  }
  void OnNetClosed(void*) override {}
  void OnClientConnected(int, void**, net::INetSend*) override {}
  void OnClientClosed(void*) override {}
  bool WaitMessages(uint64_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30), [&] { return messages >= count; });
  }

  std::mutex mutex;
  std::condition_variable changed;
  int result = 0;
  uint64_t bytes = 0;
  uint64_t messages = 0;
  net::INetSend* link = nullptr;
};

inline uint16_t FreePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  close(s);
  return ntohs(addr.sin_port);
}

// A self-signed certificate for "localhost" made once per run.
inline const std::string& CertDir() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/zorvik_net_benchXXXXXX";
    std::string d = mkdtemp(tmpl);
    const std::string cmd = "/usr/bin/openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost "
                            "-addext subjectAltName=DNS:localhost -keyout " + d + "/key.pem -out " + d +
                            "/cert.pem >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) d.clear();
    return d;
  }();
  return dir;
}

}  // namespace

#endif  // BENCH_ZORVIK_NET_BENCH_SUPPORT_H_
