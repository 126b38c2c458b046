// Small socket functions of the library: timed connect and accept, name
// lookup (IPv4) and a poll wrapper.
#ifndef ZORVIK_NET_SOCKET_HELPERS_H_
#define ZORVIK_NET_SOCKET_HELPERS_H_

#include <netinet/in.h>
#include <sys/time.h>

#include <atomic>
#include <cstdint>

#include "zorvik/net/base_net.h"
#include "zorvik/net/net_namespace.h"

namespace ZORVIK_NET_NAMESPACE {

// Ports are 16 bits; a larger number is refused, never cut down.
constexpr unsigned kMaxPort = 65535;

// Connected blocking socket or -1.
int tconnect(const char* ip, unsigned port, unsigned timeoutMs);
// As tconnect, waiting in 50 ms slices and giving up once *abort is set.
int ConnectAbortable(const char* ip, unsigned port, unsigned timeoutMs, const std::atomic<bool>* abort);
int taccept(int listenSocket, unsigned timeoutMs, sockaddr_in* address);

bool GetIPByHostname(const char* name, char* out);
const char* GetLocalIP(unsigned* addr);
int GetNetError();
// The value after "key:" on a line of text (at most 99 characters, in a
// static buffer; "" when absent).
const char* GetArg(char* text, char* key);
// GetArg's value read as address ":" port.
bool GetIPPort(char* text, char* key, char* ipOut, unsigned* portOut);
// The next line of source (at most size - 1 characters per call) or null at
// its end; a new source starts over, a null source resets.
char* localgets(char* line, int size, char* source);
timeval CountTimer(timeval a, timeval b);
void nprintf(INetSend* link, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Milliseconds of a monotonic clock.
int64_t MonotonicMs();
// poll() on one descriptor for `events`; 1 ready, 0 time-out, -1 error.
int WaitSocket(int socket, short events, int timeoutMs);
bool SetNonBlocking(int socket, bool on);

}  // namespace ZORVIK_NET_NAMESPACE

#endif  // ZORVIK_NET_SOCKET_HELPERS_H_
