#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstring>

#include "vxrtc/network/platform/socket_platform.h"

namespace vxrtc {
namespace platform {

int SendFlags() { return MSG_NOSIGNAL; }

bool DisableSigpipe(int /*fd*/) { return true; }

bool SendQueueBytes(int fd, int* pending) {
    int value = 0;
    if (ioctl(fd, SIOCOUTQ, &value) != 0) return false;
    *pending = value;
    return true;
}

bool UnsentQueueBytes(int fd, int* unsent) {
    int value = 0;
    if (ioctl(fd, SIOCOUTQNSD, &value) != 0) return false;
    *unsent = value;
    return true;
}

bool GetTcpInfo(int fd, TCP_INFO_DATA* info) {
    struct tcp_info ti;
    std::memset(&ti, 0, sizeof(ti));
    socklen_t len = sizeof(ti);
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &ti, &len) != 0) return false;
    int queued = 0;
    if (!SendQueueBytes(fd, &queued)) queued = 0;
    info->tcpi_snd_cwnd = ti.tcpi_snd_cwnd * ti.tcpi_snd_mss;
    info->tcpi_snd_sbbytes = static_cast<uint32_t>(queued);
    info->tcpi_rttcur = ti.tcpi_rtt / 1000;  // the kernel reports microseconds
    info->tcpi_txbytes = ti.tcpi_bytes_sent;
    info->tcpi_txretransmitbytes = ti.tcpi_bytes_retrans;
    info->tcpi_bytes_acked = ti.tcpi_bytes_acked;
    return true;
}

}  // namespace platform
}  // namespace vxrtc
