// Fuzz input as the bytes waiting on a socket.
#ifndef ZORVIK_RTMP_FUZZ_SOCKET_FEED_H_
#define ZORVIK_RTMP_FUZZ_SOCKET_FEED_H_

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

// A socket holding exactly `data`, whose peer has gone; -1 on failure.
inline int FeedSocket(const uint8_t* data, size_t size) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return -1;
  int buf = 1 << 20;
  setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &buf, sizeof buf);
  setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &buf, sizeof buf);
  const bool written = write(fds[1], data, size) == static_cast<ssize_t>(size);
  close(fds[1]);
  if (!written) {
    close(fds[0]);
    return -1;
  }
  return fds[0];
}

#endif  // ZORVIK_RTMP_FUZZ_SOCKET_FEED_H_
