#include "zorvik/rtmp/tests/stalling_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "testing/support/loopback_ports.h"

namespace zorvik_rtmp_test {
namespace {

// A small receive buffer, so a stalled reader fills the link soon.
constexpr int kReceiveBuffer = 8192;
constexpr int kPollMs = 20;

bool SendAll(int fd, const char* data, ssize_t size) {
  while (size > 0) {
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= n;
  }
  return true;
}

// Moves what `from` has to `to`; false when either side is done.
bool Forward(int from, int to) {
  char buffer[16384];
  const ssize_t n = recv(from, buffer, sizeof buffer, 0);
  if (n < 0 && errno == EINTR) return true;
  return n > 0 && SendAll(to, buffer, n);
}

int ConnectTo(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

StallingRelay::StallingRelay(uint16_t upstream) : upstream_(upstream) {
  listen_fd_ = vx_testing::ListenOnLoopback(1, &port_);
  if (listen_fd_ < 0) {
    port_ = 0;
    return;
  }
  const int size = kReceiveBuffer;
  setsockopt(listen_fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  thread_ = std::thread(&StallingRelay::Run, this);
}

StallingRelay::~StallingRelay() {
  cut_ = true;
  if (thread_.joinable()) thread_.join();
  if (listen_fd_ >= 0) close(listen_fd_);
}

void StallingRelay::Run() {
  int client = -1;
  while (!cut_.load() && client < 0) {
    pollfd p = {listen_fd_, POLLIN, 0};
    if (poll(&p, 1, kPollMs) > 0) client = accept(listen_fd_, nullptr, nullptr);
  }
  if (client < 0) return;
  const int size = kReceiveBuffer;
  setsockopt(client, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  const int server = ConnectTo(upstream_);
  bool open = server >= 0;
  while (open && !cut_.load()) {
    pollfd p[2] = {{server, POLLIN, 0}, {client, static_cast<short>(stall_.load() ? 0 : POLLIN), 0}};
    if (poll(p, 2, kPollMs) <= 0) continue;
    if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) open = Forward(server, client);
    if (open && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) open = Forward(client, server);
  }
  if (server >= 0) close(server);
  close(client);
}

}  // namespace zorvik_rtmp_test
