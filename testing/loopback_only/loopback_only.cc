// Linked into a program that feeds hostile input to code which opens
// connections on its own (relay health probes, network tests): only
// loopback is reachable. The definitions here take the place of the C
// library's for the whole program.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace {

bool IsLoopback(const sockaddr* address, socklen_t length) {
  if (!address) return true;  // unconnected datagram send
  if (address->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
  }
  if (address->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    if (IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr) && v6->sin6_addr.s6_addr[12] == 127;
  }
  return address->sa_family == AF_UNIX;
}

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int connect(int fd, const sockaddr* address, socklen_t length) {
  if (!IsLoopback(address, length)) {
    errno = ENETUNREACH;
    return -1;
  }
  static auto next = Next<int (*)(int, const sockaddr*, socklen_t)>("connect");
  return next(fd, address, length);
}

extern "C" ssize_t sendto(int fd, const void* data, size_t size, int flags, const sockaddr* address,
                          socklen_t length) {
  if (!IsLoopback(address, length)) {
    errno = ENETUNREACH;
    return -1;
  }
  static auto next = Next<ssize_t (*)(int, const void*, size_t, int, const sockaddr*, socklen_t)>("sendto");
  return next(fd, data, size, flags, address, length);
}

// Names are never looked up: only numeric addresses and "localhost" resolve.
extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result) {
  static auto next = Next<int (*)(const char*, const char*, const addrinfo*, addrinfo**)>("getaddrinfo");
  if (node && std::strcmp(node, "localhost") != 0) {
    addrinfo numeric{};
    if (hints) numeric = *hints;
    numeric.ai_flags |= AI_NUMERICHOST;
    return next(node, service, &numeric, result);
  }
  return next(node, service, hints, result);
}
