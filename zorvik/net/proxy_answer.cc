#include "zorvik/net/proxy_answer.h"

#include <poll.h>
#include <sys/socket.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "zorvik/net/socket_helpers.h"

namespace ZORVIK_NET_NAMESPACE {

size_t HeaderBlockLength(const char* data, size_t length) {
  for (size_t i = 0; i + 1 < length; ++i) {
    if (data[i] != '\n') continue;
    if (data[i + 1] == '\n') return i + 2;
    if (data[i + 1] == '\r' && i + 2 < length && data[i + 2] == '\n') return i + 3;
  }
  return 0;
}

int ProxyAnswerStatus(const char* answer) {
  if (!answer || strncmp(answer, "HTTP/1.", 7) != 0 || !isdigit(static_cast<unsigned char>(answer[7])) ||
      answer[8] != ' ') {
    return -1;
  }
  int code = 0;
  for (int i = 9; i < 12; ++i) {
    if (!isdigit(static_cast<unsigned char>(answer[i]))) return -1;
    code = code * 10 + (answer[i] - '0');
  }
  if (answer[12] && answer[12] != ' ' && answer[12] != '\r' && answer[12] != '\n') return -1;
  return code;
}

int ReadProxyAnswer(int socket, char* buffer, unsigned size, bool* ended) {
  if (ended) *ended = false;
  if (!buffer || size == 0) return 0;
  const unsigned limit = size - 1 < kProxyAnswerLimit - 1 ? size - 1 : kProxyAnswerLimit - 1;
  const int64_t deadline = MonotonicMs() + kProxyAnswerTimeoutMs;
  unsigned got = 0;
  buffer[0] = '\0';
  while (got < limit) {
    const int64_t left = deadline - MonotonicMs();
    if (left <= 0 || WaitSocket(socket, POLLIN, static_cast<int>(left)) <= 0) break;
    // Peek first, then take exactly up to the end of the header block.
    const ssize_t peeked = recv(socket, buffer + got, limit - got, MSG_PEEK);
    if (peeked <= 0) {
      if (peeked < 0 && errno == EINTR) continue;
      break;
    }
    size_t take = static_cast<size_t>(peeked);
    const size_t start = got > 3 ? got - 3 : 0;
    const size_t end = HeaderBlockLength(buffer + start, got + take - start);
    if (end) take = start + end - got;
    const ssize_t n = recv(socket, buffer + got, take, 0);
    if (n <= 0) break;
    got += static_cast<unsigned>(n);
    buffer[got] = '\0';
    if (end) {
      // Only when the whole block was taken.
      if (ended) *ended = static_cast<size_t>(n) == take;
      break;
    }
  }
  buffer[got] = '\0';
  return static_cast<int>(got);
}

}  // namespace ZORVIK_NET_NAMESPACE
