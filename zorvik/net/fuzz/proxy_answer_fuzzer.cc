// A proxy's answer is outside input: the reader must stop at the end of the
// header block, inside its buffer, and judge any bytes without fault.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zorvik/net/proxy_answer.h"

namespace net = ZORVIK_NET_NAMESPACE;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  const char* text = reinterpret_cast<const char*>(data);
  const size_t block = net::HeaderBlockLength(text, size);
  if (block > size) abort();

  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return 0;
  if (size && send(pair[1], data, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size)) abort();
  shutdown(pair[1], SHUT_WR);
  std::vector<char> buffer(4096);
  bool ended = true;
  const int got = net::ReadProxyAnswer(pair[0], buffer.data(), static_cast<unsigned>(buffer.size()), &ended);
  if (got < 0 || got > 4095 || buffer[got] != '\0') abort();
  // Never a byte past the header block, and an answer is whole exactly when
  // its block ends within the buffer.
  if (block && block <= 4095 && static_cast<size_t>(got) != block) abort();
  if (ended != (block && block <= 4095)) abort();
  net::ProxyAnswerStatus(buffer.data());
  close(pair[0]);
  close(pair[1]);
  return 0;
}
