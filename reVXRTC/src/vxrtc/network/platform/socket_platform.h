#ifndef VXRTC_NETWORK_PLATFORM_SOCKET_PLATFORM_H_
#define VXRTC_NETWORK_PLATFORM_SOCKET_PLATFORM_H_

#include <cstdint>

namespace vxrtc {

// TCP connection statistics of one line, in the units the transport reads.
struct TCP_INFO_DATA {
    uint32_t tcpi_snd_cwnd = 0;       // send congestion window, bytes
    uint32_t tcpi_snd_sbbytes = 0;    // bytes held in the send socket buffer
    uint32_t tcpi_rttcur = 0;         // latest round-trip time, milliseconds
    uint64_t tcpi_txbytes = 0;        // total bytes sent
    uint64_t tcpi_txretransmitbytes = 0;  // total bytes retransmitted
    uint64_t tcpi_bytes_acked = 0;    // total bytes the peer acknowledged
};

namespace platform {

// Flags for every send: no SIGPIPE when the peer has gone.
int SendFlags();
// Broken-pipe suppression for a descriptor; per-send flags do it here.
bool DisableSigpipe(int fd);
// Bytes not yet sent from the socket's send queue; false with errno set.
bool SendQueueBytes(int fd, int* pending);
// Bytes of the send queue the kernel has not yet put on the wire (what
// waits behind the congestion window, not what is in flight); false with
// errno set.
bool UnsentQueueBytes(int fd, int* unsent);
// Fills the record from the kernel's TCP statistics; false with errno set.
bool GetTcpInfo(int fd, TCP_INFO_DATA* info);

}  // namespace platform
}  // namespace vxrtc

#endif  // VXRTC_NETWORK_PLATFORM_SOCKET_PLATFORM_H_
