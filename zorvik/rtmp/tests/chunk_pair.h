// A session whose socket is one end of a socketpair; the test holds the
// other end.
#ifndef ZORVIK_RTMP_TESTS_CHUNK_PAIR_H_
#define ZORVIK_RTMP_TESTS_CHUNK_PAIR_H_

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "zorvik/rtmp/rtmp.h"
#include "zorvik/rtmp/tests/session_fixture.h"

namespace zorvik_rtmp_test {

struct ChunkPair {
  ChunkPair() : session(NewSession()) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
      int size = 4 << 20;
      setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
      setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
      session->m_sb.sb_socket = fds[0];
      other = fds[1];
    }
  }
  ~ChunkPair() {
    if (other >= 0) close(other);
  }
  ChunkPair(const ChunkPair&) = delete;
  ChunkPair& operator=(const ChunkPair&) = delete;

  // Everything sent so far.
  std::string Drain() const {
    std::string out;
    char buf[65536];
    for (;;) {
      ssize_t n = recv(other, buf, sizeof buf, MSG_DONTWAIT);
      if (n <= 0) break;
      out.append(buf, n);
    }
    return out;
  }

  // Sends a message whose body is `size` bytes of `fill`.
  int Send(int channel, uint8_t type, uint8_t header, uint32_t ts, uint32_t size, char fill,
           int32_t stream = 0) {
    RTMPPacket p = {};
    if (size && !RTMPPacket_Alloc(&p, size)) return 0;
    if (size) memset(p.m_body, fill, size);
    p.m_nChannel = channel;
    p.m_packetType = type;
    p.m_headerType = header;
    p.m_nTimeStamp = ts;
    p.m_nBodySize = size;
    p.m_nInfoField2 = stream;
    int ok = RTMP_SendPacket(session.get(), &p, 0);
    RTMPPacket_Free(&p);
    return ok;
  }

  Session session;
  int other = -1;
};

}  // namespace zorvik_rtmp_test

#endif  // ZORVIK_RTMP_TESTS_CHUNK_PAIR_H_
