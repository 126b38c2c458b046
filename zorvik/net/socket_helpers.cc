#include "zorvik/net/socket_helpers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zorvik/net/net_log.h"

namespace ZORVIK_NET_NAMESPACE {

int64_t MonotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int WaitSocket(int socket, short events, int timeoutMs) {
  pollfd pfd{socket, events, 0};
  const int ready = poll(&pfd, 1, timeoutMs < 0 ? 0 : timeoutMs);
  if (ready < 0) return errno == EINTR ? 0 : -1;
  return ready > 0 ? 1 : 0;
}

bool SetNonBlocking(int socket, bool on) {
  const int flags = fcntl(socket, F_GETFL, 0);
  if (flags < 0) return false;
  return fcntl(socket, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) == 0;
}

int tconnect(const char* ip, unsigned port, unsigned timeoutMs) {
  return ConnectAbortable(ip, port, timeoutMs, nullptr);
}

int ConnectAbortable(const char* ip, unsigned port, unsigned timeoutMs, const std::atomic<bool>* abort) {
  if (port > kMaxPort) {
    NetLog("tconnect refuses port %u\n", port);
    return -1;
  }
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) {
    NetLog("tconnect create socket fail\n");
    return -1;
  }
  timeval tv{static_cast<time_t>(timeoutMs / 1000), static_cast<suseconds_t>((timeoutMs % 1000) * 1000)};
  if (setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv)) != 0) NetLog("tconnect setsockopt SO_SNDTIMEO fail\n");
  if (!SetNonBlocking(s, true)) NetLog("fail to set socket to non-block mode\n");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = inet_addr(ip ? ip : "");
  if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    if (errno != EINPROGRESS) {
      NetLog("fail on connect() (%s)\n", strerror(errno));
      close(s);
      return -1;
    }
    // Slices keep the wait abortable; the time-out is measured on a
    // monotonic clock, and what is left is rounded up, so the wait never
    // ends short of its length by a part of a millisecond.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int ready = 0;
    while (ready == 0) {
      if (abort && abort->load()) break;
      const int64_t left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) break;
      ready = WaitSocket(s, POLLOUT, static_cast<int>(left < 50 ? left : 50));
    }
    if (ready <= 0) {
      if (ready < 0) {
        NetLog("fail on select(), errno=%d (%s)\n", errno, strerror(errno));
      } else {
        NetLog("select() timeout\n");
      }
      close(s);
      return -1;
    }
    int error = 0;
    socklen_t len = sizeof(error);
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &len) != 0) {
      NetLog("fail on getsockopt(), errno=%d (%s)\n", errno, strerror(errno));
      close(s);
      return -1;
    }
    if (error != 0) {
      NetLog("invalid socket option %d (%s)\n", error, strerror(error));
      close(s);
      return -1;
    }
  }
  if (abort && abort->load()) {
    close(s);
    return -1;
  }
  if (!SetNonBlocking(s, false)) {
    NetLog("fail on fcntl(F_SETFL) (%s)\n", strerror(errno));
    close(s);
    return -1;
  }
  return s;
}

int taccept(int listenSocket, unsigned timeoutMs, sockaddr_in* address) {
  if (WaitSocket(listenSocket, POLLIN, static_cast<int>(timeoutMs)) <= 0) return -1;
  sockaddr_in peer{};
  socklen_t len = sizeof(peer);
  const int s = accept(listenSocket, reinterpret_cast<sockaddr*>(&peer), &len);
  if (s >= 0 && address) *address = peer;
  return s;
}

bool GetIPByHostname(const char* name, char* out) {
  if (!out) return false;
  out[0] = '\0';
  if (!name || !*name) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &result) != 0 || !result) return false;
  sockaddr_in addr;
  std::memcpy(&addr, result->ai_addr, sizeof(addr));
  freeaddrinfo(result);
  inet_ntop(AF_INET, &addr.sin_addr, out, 16);
  return true;
}

const char* GetLocalIP(unsigned* addr) {
  static char text[32];
  text[0] = '\0';
  if (addr) *addr = 0;
  char name[80];
  if (gethostname(name, sizeof(name)) != 0) {
    NetLog("fail to gethostname, error: 0x%x\n", errno);
    return text;
  }
  name[sizeof(name) - 1] = '\0';
  if (!GetIPByHostname(name, text)) {
    NetLog("bad ip lookup\n");
    return text;
  }
  if (addr) *addr = inet_addr(text);
  return text;
}

int GetNetError() { return errno; }

const char* GetArg(char* text, char* key) {
  static char value[100];
  value[0] = '\0';
  if (!text || !key) return value;
  const size_t keyLength = strnlen(key, 99);
  for (const char* line = text; *line;) {
    if (strncmp(line, key, keyLength) == 0 && line[keyLength] == ':') {
      const char* p = line + keyLength + 1;
      while (*p == ' ') ++p;
      size_t n = 0;
      while (n < 99 && p[n] && p[n] != '\r' && p[n] != '\n') ++n;
      memcpy(value, p, n);
      value[n] = '\0';
      return value;
    }
    const char* next = strpbrk(line, "\r\n");
    if (!next) break;
    line = next + 1;
  }
  return value;
}

bool GetIPPort(char* text, char* key, char* ipOut, unsigned* portOut) {
  const char* value = GetArg(text, key);
  const char* colon = strchr(value, ':');
  if (!*value || !colon) return false;
  const long port = atol(colon + 1);
  if (port < 0 || port > static_cast<long>(kMaxPort)) return false;
  if (ipOut) {
    memcpy(ipOut, value, static_cast<size_t>(colon - value));
    ipOut[colon - value] = '\0';
  }
  if (portOut) *portOut = static_cast<unsigned>(port);
  return true;
}

char* localgets(char* line, int size, char* source) {
  static const char* current = nullptr;
  static const char* position = nullptr;
  if (!source) {
    current = position = nullptr;
    return nullptr;
  }
  if (source != current) current = position = source;
  if (!line || size < 1 || !*position) return nullptr;
  int n = 0;
  while (n < size - 1 && position[n] && position[n] != '\r' && position[n] != '\n') ++n;
  memcpy(line, position, static_cast<size_t>(n));
  line[n] = '\0';
  position += n;
  if (*position == '\r' || *position == '\n') {
    while (*position == '\r' || *position == '\n') ++position;
  }
  return line;
}

timeval CountTimer(timeval a, timeval b) {
  timeval diff;
  diff.tv_usec = b.tv_usec - a.tv_usec;
  diff.tv_sec = b.tv_sec - a.tv_sec + diff.tv_usec / 1000000;
  return diff;
}

void nprintf(INetSend* link, const char* format, ...) {
  if (!link) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  int length = vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  if (length <= 0) return;
  if (length > 1023) length = 1023;
  int sent = 0;
  // A peer that never drains would keep this loop forever: give up after
  // a second of nothing accepted.
  const int64_t deadline = MonotonicMs() + 1000;
  while (sent < length) {
    const int n = link->SendData(reinterpret_cast<unsigned char*>(text) + sent, static_cast<unsigned>(length - sent));
    if (n < 0) return;
    if (n == 0 && MonotonicMs() > deadline) return;
    sent += n;
  }
}

}  // namespace ZORVIK_NET_NAMESPACE
