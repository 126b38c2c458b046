// Fuzz input as the bytes waiting on a socket.
#ifndef ZORVIK_RTMP_FUZZ_SOCKET_FEED_H_
#define ZORVIK_RTMP_FUZZ_SOCKET_FEED_H_

#include <fcntl.h>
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

// A connected pair whose far end has sent `data` and shut its sending side:
// reads on near() end with the data while replies still have somewhere to go.
// Nobody reads the replies: once they fill the socket a send fails at once
// (near() does not block), as with a peer that stopped reading, instead of
// hanging the run.
class HalfClosedFeed {
 public:
  HalfClosedFeed(const uint8_t* data, size_t size) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return;
    near_ = fds[0];
    far_ = fds[1];
    int buf = 1 << 20;
    setsockopt(far_, SOL_SOCKET, SO_SNDBUF, &buf, sizeof buf);
    setsockopt(near_, SOL_SOCKET, SO_RCVBUF, &buf, sizeof buf);
    setsockopt(near_, SOL_SOCKET, SO_SNDBUF, &buf, sizeof buf);
    setsockopt(far_, SOL_SOCKET, SO_RCVBUF, &buf, sizeof buf);
    if (write(far_, data, size) != static_cast<ssize_t>(size)) {
      close(near_);
      near_ = -1;
    }
    shutdown(far_, SHUT_WR);
    // Reads never wait either: every byte is there and the far end has shut.
    fcntl(near_, F_SETFL, fcntl(near_, F_GETFL) | O_NONBLOCK);
  }
  ~HalfClosedFeed() {
    if (far_ >= 0) close(far_);
  }
  HalfClosedFeed(const HalfClosedFeed&) = delete;
  HalfClosedFeed& operator=(const HalfClosedFeed&) = delete;
  // Owned by the session it is given to.
  int near() const { return near_; }

 private:
  int near_ = -1;
  int far_ = -1;
};

#endif  // ZORVIK_RTMP_FUZZ_SOCKET_FEED_H_
