#ifndef VXRTC_NETWORK_TESTS_SOCKET_TEST_HELPERS_H_
#define VXRTC_NETWORK_TESTS_SOCKET_TEST_HELPERS_H_

#include <cstdint>

#include "vxrtc/network/PhysicalSocket.h"

namespace vxrtc {
namespace test {

// A direct connect to 127.0.0.1:port, polled until it completes (5 s at most).
inline bool ConnectDirect(PhysicalSocket* socket, uint16_t port) {
    if (!socket->Connect("127.0.0.1", port)) return false;
    for (int i = 0; i < 100 && socket->GetState() != PhysicalSocket::kConnected; ++i) {
        bool timed_out = false;
        if (!socket->CheckConnectionResult(50, timed_out)) return false;
    }
    return socket->GetState() == PhysicalSocket::kConnected;
}

}  // namespace test
}  // namespace vxrtc

#endif  // VXRTC_NETWORK_TESTS_SOCKET_TEST_HELPERS_H_
