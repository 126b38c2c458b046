// Ports on 127.0.0.1 for tests that run beside other tests on one machine.
#ifndef TESTING_SUPPORT_LOOPBACK_PORTS_H_
#define TESTING_SUPPORT_LOOPBACK_PORTS_H_

#include <cstdint>

namespace vx_testing {

// A free TCP port on 127.0.0.1 (bound, read back and released).
uint16_t FreeLoopbackPort();

// Whether a TCP connection to 127.0.0.1:port is accepted.
bool CanConnect(uint16_t port);

// A TCP socket listening on 127.0.0.1 with `backlog` on a port the OS
// picks (written to *port); -1 on failure.
int ListenOnLoopback(int backlog, uint16_t* port);

// A loopback port that refuses connections for as long as this object
// lives: bound but not listening, so no other process can take it meanwhile.
class RefusingLoopbackPort {
public:
    RefusingLoopbackPort();
    ~RefusingLoopbackPort();
    RefusingLoopbackPort(const RefusingLoopbackPort&) = delete;
    RefusingLoopbackPort& operator=(const RefusingLoopbackPort&) = delete;
    uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

}  // namespace vx_testing

#endif  // TESTING_SUPPORT_LOOPBACK_PORTS_H_
