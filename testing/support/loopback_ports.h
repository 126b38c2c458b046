// Ports on 127.0.0.1 for tests that run beside other tests on one machine.
#ifndef TESTING_SUPPORT_LOOPBACK_PORTS_H_
#define TESTING_SUPPORT_LOOPBACK_PORTS_H_

#include <cstdint>

namespace vx_testing {

// A free TCP port on 127.0.0.1 (bound, read back and released).
uint16_t FreeLoopbackPort();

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
