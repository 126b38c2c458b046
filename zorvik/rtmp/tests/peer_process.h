// Starts a Python loopback peer and connects a socket to it.
#ifndef ZORVIK_RTMP_TESTS_PEER_PROCESS_H_
#define ZORVIK_RTMP_TESTS_PEER_PROCESS_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zorvik_rtmp_test {

class PeerProcess {
 public:
  // `args` follow the peer's mode; the peer prints its port first.
  explicit PeerProcess(const std::string& args) {
    const std::string cmd = std::string(getenv("VX_PYTHON")) + " " + getenv("VX_SOURCE_DIR") +
                            "/testing/rtmp_peer/peer.py " + args;
    pipe_ = popen(cmd.c_str(), "r");
    char line[64] = {0};
    if (pipe_ && fgets(line, sizeof line, pipe_)) port_ = atoi(line);
  }
  ~PeerProcess() { Wait(); }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  int port() const { return port_; }

  // A connected socket, or -1.
  int Connect() const {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(fd);
      fd = -1;
    }
    return fd;
  }

  // Waits for the peer to end (after the client closed); its exit status.
  int Wait() {
    int rc = -1;
    if (pipe_) rc = pclose(pipe_);
    pipe_ = nullptr;
    return rc;
  }

 private:
  FILE* pipe_ = nullptr;
  int port_ = 0;
};

}  // namespace zorvik_rtmp_test

#endif  // ZORVIK_RTMP_TESTS_PEER_PROCESS_H_
