// A TCP relay on loopback between one client and a server port that can
// stop reading what the client sends, as a link that takes nothing does.
#ifndef ZORVIK_RTMP_TESTS_STALLING_RELAY_H_
#define ZORVIK_RTMP_TESTS_STALLING_RELAY_H_

#include <atomic>
#include <cstdint>
#include <thread>

namespace zorvik_rtmp_test {

class StallingRelay {
 public:
  explicit StallingRelay(uint16_t upstream);
  // Cuts both connections and ends the relay thread.
  ~StallingRelay();
  StallingRelay(const StallingRelay&) = delete;
  StallingRelay& operator=(const StallingRelay&) = delete;

  // 0 when no listening socket could be made.
  uint16_t port() const { return port_; }
  // From now on nothing more is read from the client; the server's bytes
  // still reach it.
  void Stall() { stall_ = true; }
  // Closes both connections (frees a client blocked in a send).
  void Cut() { cut_ = true; }

 private:
  void Run();

  uint16_t upstream_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stall_{false};
  std::atomic<bool> cut_{false};
  std::thread thread_;
};

}  // namespace zorvik_rtmp_test

#endif  // ZORVIK_RTMP_TESTS_STALLING_RELAY_H_
