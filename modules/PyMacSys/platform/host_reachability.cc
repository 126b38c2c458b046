#include "modules/PyMacSys/platform/host_reachability.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace macsys {
namespace {

// The longest name the resolver accepts.
constexpr size_t kMaxHostName = 253;

struct AddrInfoDeleter {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

// Connecting a datagram socket only selects a route.
bool Routable(const addrinfo* address) {
  int fd = socket(address->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = connect(fd, address->ai_addr, address->ai_addrlen) == 0;
  close(fd);
  return ok;
}

}  // namespace

bool HostReachable(const char* host) {
  if (!host || !*host || std::strlen(host) > kMaxHostName) return false;
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  // Any port: only the route matters.
  if (getaddrinfo(host, "9", &hints, &found) != 0 || !found) return false;
  std::unique_ptr<addrinfo, AddrInfoDeleter> list(found);
  for (const addrinfo* a = found; a; a = a->ai_next) {
    if (Routable(a)) return true;
  }
  return false;
}

}  // namespace macsys
