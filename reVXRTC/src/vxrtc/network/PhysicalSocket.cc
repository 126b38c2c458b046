#include "vxrtc/network/PhysicalSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "vx_utility/byte_buffer.h"
#include "vx_utility/logging.h"
#include "vx_utility/raw_buffer.h"
#include "vxrtc/network/log_text.h"

namespace vxrtc {
namespace {

constexpr uint32_t kFrameHeaderSize = 2;

uint32_t FrameLength(const uint8_t* p) {
    vx_utility::ByteBufferReader reader(reinterpret_cast<const char*>(p), kFrameHeaderSize);
    uint16_t length = 0;
    reader.ReadUInt16(&length);
    return length;
}

bool IsWouldBlock(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINPROGRESS; }

}  // namespace

PhysicalSocket::PhysicalSocket()
    : s_(-1),
      state_(kClosed),
      error_(0),
      server_mode_(0),
      recv_buffer_(kRecvBufferSize, 0),
      recv_size_(0),
      tcp_info_supported_(true),
      server_port_(0),
      proxy_port_(0) {
    server_ip_[0] = '\0';
    proxy_ip_[0] = '\0';
    proxy_user_[0] = '\0';
    proxy_password_[0] = '\0';
}

PhysicalSocket::~PhysicalSocket() {
    Close();
    // The password was handed in at run time; do not leave it in freed memory.
    std::memset(proxy_password_, 0, sizeof(proxy_password_));
}

bool PhysicalSocket::Close() {
    // A send in progress on another thread finishes on this descriptor before
    // it is closed, so it can never reach a new descriptor of the same number.
    std::lock_guard<std::mutex> lock(send_mutex_);
    const int s = s_.exchange(-1);
    if (s != -1 && ::close(s) != 0) {
        VX_LOG(LS_WARNING) << "failed to closesocket, socket = " << s << ", error = " << errno;
    }
    state_ = kClosed;
    server_mode_ = 0;
    recv_size_ = 0;
    return true;
}

int PhysicalSocket::UpdateLastError() {
    error_ = errno;
    return error_;
}

int PhysicalSocket::GetSocketError() {
    // The socket's own pending error alone: error_ may hold what an earlier,
    // unrelated call left behind.
    if (s_ == -1) return EBADF;
    int value = 0;
    socklen_t len = sizeof(value);
    if (getsockopt(s_, SOL_SOCKET, SO_ERROR, &value, &len) != 0) return UpdateLastError();
    return value;
}

bool PhysicalSocket::CreateSocket() {
    Close();
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        UpdateLastError();
        VX_LOGF(LS_ERROR, "failed in ::socket(), error = %d", error_.load());
        return false;
    }
    s_ = s;
    if (!SetSocketSendTimeout(kCreateSendTimeoutMs)) {
        VX_LOG(LS_ERROR) << "failed in SetSocketSendTimeout";
        return false;
    }
    platform::DisableSigpipe(s);
    return true;
}

bool PhysicalSocket::tconnect(const char* ip, uint32_t port) {
    sockaddr_in addr;
    std::memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // Dotted IPv4 text only: nothing is resolved here. Checked before the
    // line in place is given up for a new descriptor.
    if (!ip || inet_pton(AF_INET, ip, &addr.sin_addr) != 1) {
        VX_LOG(LS_ERROR) << "not a dotted IPv4 address: " << EscapeLogText(ip ? ip : "(null)");
        return false;
    }
    if (!CreateSocket()) {
        Close();
        return false;
    }
    if (!SetBlockingMode(false)) {
        VX_LOG(LS_ERROR) << "failed in SetBlockingMode(false)";
        return false;
    }
    const int ret = ::connect(s_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    if (ret != 0 && !IsWouldBlock(UpdateLastError())) {
        VX_LOGF(LS_INFO, "failed in connect, error = %d", error_.load());
        Close();
        return false;
    }
    state_ = kConnecting;
    server_mode_ = 0;
    return true;
}

bool PhysicalSocket::Connect(const char* ip, uint16_t port) {
    if (!ip) {
        VX_LOG(LS_ERROR) << "parameters are nullptr";
        return false;
    }
    std::strncpy(server_ip_, ip, sizeof(server_ip_) - 1);
    server_ip_[sizeof(server_ip_) - 1] = '\0';
    server_port_ = port;
    direct_fallback_ = false;
    if (HasProxy()) return tconnect(proxy_ip_, proxy_port_);
    return tconnect(ip, port);
}

bool PhysicalSocket::CheckConnectionResult(uint32_t timeout_ms, bool& timed_out) {
    timed_out = false;
    if (server_mode_) {
        VX_LOG(LS_ERROR) << "only support for client mode";
        return false;
    }
    if (state_ != kConnecting) {
        VX_LOGF(LS_ERROR, "doesn't support on this state = %d", state_.load());
        return false;
    }
    bool proxy_connected = false;
    // Once the dialogue has failed, this attempt keeps its direct connect
    // until that completes or fails: a new dialogue would close it again,
    // and a silent proxy would cost its whole bound on every check.
    if (HasProxy() && !direct_fallback_) {
        proxy_connected = ConnectToProxy();
        if (!proxy_connected) {
            VX_LOG(LS_WARNING) << "proxy connection failed, connecting directly to " << server_ip_ << ":"
                               << server_port_;
            direct_fallback_ = true;
            if (!tconnect(server_ip_, server_port_)) return false;
        }
    }
    if (!proxy_connected) {
        bool writable = false;
        if (!SelectWrite(timeout_ms, writable)) {
            VX_LOGF(LS_ERROR, "failed in SelectWrite, error_ = %d", error_.load());
            return false;
        }
        if (!writable) {
            timed_out = true;
            return true;
        }
        // Writability alone also reports a refused connect; the pending error decides.
        const int err = GetSocketError();
        if (err != 0) {
            VX_LOGF(LS_ERROR, "connection failed, socket = %d, error = %d", s_.load(), err);
            Close();
            return false;
        }
        if (!SetBlockingMode(true)) {
            VX_LOG(LS_ERROR) << "failed in SetBlockingMode(true)";
            return false;
        }
    }
    if (!SetSocketSendTimeout(kConnectedSendTimeoutMs)) {
        VX_LOG(LS_ERROR) << "failed in SetSocketSendTimeout";
        return false;
    }
    state_ = kConnected;
    return true;
}

bool PhysicalSocket::SendAll(int s, const uint8_t* data, uint32_t size, int* sent) {
    const ssize_t n = ::send(s, data, size, platform::SendFlags());
    if (n < 0) UpdateLastError();
    *sent = static_cast<int>(n);
    return n >= 0;
}

bool PhysicalSocket::CanMoveFrame(const uint8_t* data, uint32_t len) const {
    if (s_ == -1) {
        VX_LOG(LS_ERROR) << "socket is not ready";
        return false;
    }
    if (len == 0 || !data) {
        VX_LOG(LS_WARNING) << "data_buffer is 0";
        return false;
    }
    if (server_mode_) {
        VX_LOG(LS_WARNING) << "server mode is not support this function";
        return false;
    }
    return true;
}

bool PhysicalSocket::CanSendFrame(const uint8_t* data, uint32_t len) const {
    if (!CanMoveFrame(data, len)) return false;
    if (len > 0xFFFF) {
        VX_LOGF(LS_ERROR, "payload of %u bytes does not fit the 2-byte length", len);
        return false;
    }
    return true;
}

vx_utility::RawBuffer PhysicalSocket::MakeFrame(const uint8_t* data, uint32_t len) {
    vx_utility::RawBuffer frame(kFrameHeaderSize + len);
    frame.data[0] = static_cast<uint8_t>(len >> 8);
    frame.data[1] = static_cast<uint8_t>(len & 0xFF);
    std::memcpy(frame.data + kFrameHeaderSize, data, len);
    return frame;
}

bool PhysicalSocket::SendPacket(const uint8_t* data, uint32_t len, uint32_t timeout_ms, bool& timed_out) {
    timed_out = false;
    std::lock_guard<std::mutex> lock(send_mutex_);
    if (!CanSendFrame(data, len)) return false;
    const int s = s_;
    bool writable = false;
    if (!SelectOn(s, false, true, timeout_ms, nullptr, &writable)) {
        VX_LOG(LS_ERROR) << "failed in SelectWrite";
        return false;
    }
    if (!writable) {
        timed_out = true;
        return true;
    }
    const vx_utility::RawBuffer frame = MakeFrame(data, len);
    int sent = 0;
    if (!SendAll(s, frame.data, frame.size, &sent)) {
        VX_LOGF(LS_ERROR, "failed in ::send, socket = %d error = %d", s, error_.load());
        return false;
    }
    if (static_cast<uint32_t>(sent) != frame.size) {
        VX_LOGF(LS_ERROR, "the send size is not correct sent size = %d, data_size = %u", sent, frame.size);
        // The peer would read the rest of the stream out of step: end the line.
        ::shutdown(s, SHUT_RDWR);
        state_ = kClosed;
        return false;
    }
    return true;
}

bool PhysicalSocket::NonBlockingSendPacket(const uint8_t* data, uint32_t len, bool& timed_out) {
    return SendPacket(data, len, 0, timed_out);
}

bool PhysicalSocket::BlockingSendPacket(const uint8_t* data, uint32_t len, bool& would_block) {
    would_block = false;
    std::lock_guard<std::mutex> lock(send_mutex_);
    if (!CanSendFrame(data, len)) return false;
    const int s = s_;
    const vx_utility::RawBuffer frame = MakeFrame(data, len);
    int sent = 0;
    if (!SendAll(s, frame.data, frame.size, &sent)) {
        if (IsWouldBlock(error_) || error_ == ETIMEDOUT) {
            would_block = true;
            return true;
        }
        VX_LOGF(LS_ERROR, "failed in ::send, socket = %d error = %d", s, error_.load());
        return false;
    }
    uint32_t done = static_cast<uint32_t>(sent);
    // The frame is already partly on the wire: finish it or fail the line, but
    // never give up half-way while the peer is still reading.
    int stalled = 0;
    while (done < frame.size) {
        VX_LOGF(LS_WARNING, "the send size is not same as sent size = %d, data_size = %u", sent, frame.size - done);
        if (!SendAll(s, frame.data + done, frame.size - done, &sent)) {
            if (!IsWouldBlock(error_)) {
                VX_LOGF(LS_ERROR, "failed in ::send, socket = %d error = %d", s, error_.load());
                return false;
            }
            sent = 0;
        }
        // Each stalled attempt already waited the send time-out; a peer that
        // stops reading for that long several times running is gone.
        stalled = sent == 0 ? stalled + 1 : 0;
        if (stalled >= 3) {
            VX_LOG(LS_ERROR) << "peer stopped reading, closing the line";
            ::shutdown(s, SHUT_RDWR);
            state_ = kClosed;
            return false;
        }
        done += static_cast<uint32_t>(sent);
    }
    return true;
}

bool PhysicalSocket::RecvPacket(uint8_t* buffer, uint32_t& len, uint32_t timeout_ms, bool& timed_out) {
    timed_out = false;
    if (!CanMoveFrame(buffer, len)) return false;
    if (!IsNextPacketReady()) {
        bool readable = false;
        if (!SelectRead(timeout_ms, readable)) {
            VX_LOG(LS_ERROR) << "failed in SelectRead";
            return false;
        }
        if (!readable) {
            timed_out = true;
            return true;
        }
        if (recv_size_ >= kRecvBufferSize) {
            VX_LOGF(LS_ERROR, "no room for recv, pkt_len = %u", FrameLength(recv_buffer_.data()));
            VX_LOG(LS_ERROR) << "";
            return false;
        }
        const ssize_t n = ::recv(s_, recv_buffer_.data() + recv_size_, kRecvBufferSize - recv_size_, 0);
        if (n < 0) {
            UpdateLastError();
            VX_LOGF(LS_ERROR, "failed in ::recv, socket = %d error = %d", s_.load(), error_.load());
            return false;
        }
        if (n == 0) {
            VX_LOG(LS_ERROR) << "EOF from socket";
            return false;
        }
        recv_size_ += static_cast<uint32_t>(n);
        if (!IsNextPacketReady()) {
            len = 0;
            return true;
        }
    }
    if (!NextPacket(buffer, &len)) {
        VX_LOG(LS_ERROR) << "failed in NextPacket";
        return false;
    }
    return true;
}

bool PhysicalSocket::NonBlockingRecvPacket(uint8_t* buffer, uint32_t& len, bool& timed_out) {
    return RecvPacket(buffer, len, 0, timed_out);
}

bool PhysicalSocket::IsNextPacketReady() {
    if (recv_size_ < kFrameHeaderSize) return false;
    const uint32_t pkt_len = FrameLength(recv_buffer_.data());
    if (recv_size_ < kFrameHeaderSize + pkt_len) return false;
    if (pkt_len > kBigPacketWarning) VX_LOGF(LS_WARNING, "the packet size is too big, pkt_len = %u", pkt_len);
    return true;
}

bool PhysicalSocket::NextPacket(uint8_t* dst, uint32_t* len) {
    if (!dst || !len || recv_size_ < kFrameHeaderSize) return false;
    const uint32_t pkt_len = FrameLength(recv_buffer_.data());
    if (recv_size_ < kFrameHeaderSize + pkt_len) return false;
    if (*len < pkt_len) {
        VX_LOGF(LS_ERROR, "input buffer is not enough, data_size = %u, pkt_len = %u", *len, pkt_len);
        return false;
    }
    if (pkt_len) std::memcpy(dst, recv_buffer_.data() + kFrameHeaderSize, pkt_len);
    *len = pkt_len;
    const uint32_t consumed = kFrameHeaderSize + pkt_len;
    std::memmove(recv_buffer_.data(), recv_buffer_.data() + consumed, recv_size_ - consumed);
    recv_size_ -= consumed;
    return true;
}

bool PhysicalSocket::Select(bool read, bool write, uint32_t timeout_ms, bool& readable, bool& writable) {
    return SelectOn(s_, read, write, timeout_ms, &readable, &writable);
}

bool PhysicalSocket::SelectOn(int s, bool read, bool write, uint32_t timeout_ms, bool* readable, bool* writable) {
    if (readable) *readable = false;
    if (writable) *writable = false;
    pollfd pfd;
    pfd.fd = s;
    pfd.events = static_cast<short>((read ? POLLIN : 0) | (write ? POLLOUT : 0));
    pfd.revents = 0;
    const int timeout = timeout_ms > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(timeout_ms);
    int ret;
    do {
        ret = ::poll(&pfd, 1, timeout);
    } while (ret < 0 && errno == EINTR);
    // A wait that succeeds leaves error_ alone: errno may still hold what an
    // earlier call on another line failed with.
    if (ret < 0 || (pfd.revents & POLLNVAL)) {
        error_ = ret < 0 ? errno : EBADF;
        VX_LOGF(LS_ERROR, "failed in ::select socket = %d, error = %d", s, error_.load());
        return false;
    }
    // An error or hang-up is reported as ready so the next call surfaces it.
    const bool broken = pfd.revents & (POLLERR | POLLHUP);
    if (readable) *readable = read && ((pfd.revents & POLLIN) || broken);
    if (writable) *writable = write && ((pfd.revents & POLLOUT) || broken);
    return true;
}

bool PhysicalSocket::SelectRead(uint32_t timeout_ms, bool& readable) {
    bool writable = false;
    return Select(true, false, timeout_ms, readable, writable);
}

bool PhysicalSocket::SelectWrite(uint32_t timeout_ms, bool& writable) {
    bool readable = false;
    return Select(false, true, timeout_ms, readable, writable);
}

bool PhysicalSocket::SetBlockingMode(bool blocking) {
    const int flags = fcntl(s_, F_GETFL, 0);
    if (flags < 0) {
        UpdateLastError();
        return false;
    }
    const bool non_blocking = flags & O_NONBLOCK;
    if (non_blocking == !blocking) return true;
    const int ret = fcntl(s_, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
    if (ret != 0) UpdateLastError();
    return ret == 0;
}

bool PhysicalSocket::SetSockOption(int level, int option, int value) {
    return SetSockOptionBytes(level, option, &value, sizeof(value));
}

bool PhysicalSocket::SetSockOptionBytes(int level, int option, const void* value, socklen_t size) {
    const int ret = setsockopt(s_, level, option, value, size);
    if (ret != 0) {
        UpdateLastError();
        VX_LOGF(LS_ERROR, "failed in setsockopt, last error = %d", error_.load());
        return false;
    }
    return true;
}

bool PhysicalSocket::GetSockOption(int level, int option, int& value) {
    socklen_t len = sizeof(value);
    const int ret = getsockopt(s_, level, option, &value, &len);
    if (ret != 0) {
        UpdateLastError();
        VX_LOGF(LS_ERROR, "failed in getsockopt, last error = %d", error_.load());
        return false;
    }
    return true;
}

bool PhysicalSocket::SetOptionOnOpenSocket(int level, int option, int value) {
    if (s_ == -1) {
        VX_LOG(LS_WARNING) << "socket is not ready";
        return false;
    }
    if (!SetSockOption(level, option, value)) {
        VX_LOG(LS_ERROR) << "failed in SetSockOption";
        return false;
    }
    return true;
}

bool PhysicalSocket::SetSocketSendBufferSize(int bytes) { return SetOptionOnOpenSocket(SOL_SOCKET, SO_SNDBUF, bytes); }

bool PhysicalSocket::SetSocketRecvBufferSize(int bytes) { return SetOptionOnOpenSocket(SOL_SOCKET, SO_RCVBUF, bytes); }

bool PhysicalSocket::EnableTcpNoDelay(bool on) { return SetOptionOnOpenSocket(IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0); }

bool PhysicalSocket::SetSocketSendTimeout(int ms) {
    if (s_ == -1) {
        VX_LOG(LS_WARNING) << "socket is not ready";
        return false;
    }
    timeval tv;
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    return SetSockOptionBytes(SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
}

bool PhysicalSocket::GetTcpInfo(TCP_INFO_DATA& info) {
    if (s_ == -1) {
        VX_LOG(LS_ERROR) << "is not a valid socket";
        return false;
    }
    if (!tcp_info_supported_) return false;
    if (!platform::GetTcpInfo(s_, &info)) {
        UpdateLastError();
        tcp_info_supported_ = false;
        VX_LOG(LS_WARNING) << "GetTcpInfo failed!! eror code " << "-1" << "(" << std::strerror(error_) << ")";
        return false;
    }
    return true;
}

bool PhysicalSocket::GetSocketSendBufferFullness(int* pending) { return QueryQueue(platform::SendQueueBytes, pending); }

bool PhysicalSocket::GetSocketUnsentBytes(int* unsent) { return QueryQueue(platform::UnsentQueueBytes, unsent); }

bool PhysicalSocket::QueryQueue(bool (*query)(int, int*), int* bytes) {
    if (s_ == -1) {
        VX_LOG(LS_ERROR) << "is not a valid socket";
        return false;
    }
    if (!bytes) return false;
    *bytes = 0;
    const bool ok = query(s_, bytes);
    if (!ok) UpdateLastError();
    return ok;
}

bool PhysicalSocket::GetSocketRecvBufferFullness(int& /*value*/) { return true; }

bool PhysicalSocket::QueryIPv4Name(int (*query)(int, sockaddr*, socklen_t*), const char* call, std::string& ip,
                                   uint16_t& port) {
    sockaddr_in addr;
    socklen_t len = sizeof(addr);
    if (query(s_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        UpdateLastError();
        VX_LOGF(LS_WARNING, "failed in %s, socket= %d, error = %d", call, s_.load(), error_.load());
        return false;
    }
    if (!SocketAddressFromSockAddrStorage(&addr, ip, port)) {
        VX_LOG(LS_WARNING) << "failed in SocketAddressFromSockAddrStorage";
        return false;
    }
    return true;
}

bool PhysicalSocket::GetLocalAddress(std::string& ip, uint16_t& port) {
    if (s_ == -1) {
        VX_LOG(LS_WARNING) << "socket is not ready";
        return false;
    }
    return QueryIPv4Name(getsockname, "getsockname", ip, port);
}

bool PhysicalSocket::GetRemoteAddress(std::string& ip, uint16_t& port) {
    if (s_ == -1) {
        VX_LOG(LS_WARNING) << "socket is not ready";
        return false;
    }
    if (server_mode_) {
        VX_LOG(LS_WARNING) << "server mode is not support this function";
        return false;
    }
    return QueryIPv4Name(getpeername, "getpeername", ip, port);
}

bool PhysicalSocket::GetRemoteAddress(SocketAddress& address) {
    if (s_ == -1) {
        VX_LOG(LS_WARNING) << "socket is not ready";
        return false;
    }
    if (server_mode_) {
        VX_LOG(LS_WARNING) << "server mode is not support this function";
        return false;
    }
    sockaddr_storage addr;
    std::memset(&addr, 0, sizeof(addr));
    socklen_t len = sizeof(addr);
    if (getpeername(s_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        UpdateLastError();
        VX_LOGF(LS_WARNING, "failed in ::getpeername, s_= %d error = %d", s_.load(), error_.load());
        return false;
    }
    if (!vxrtc::SocketAddressFromSockAddrStorage(addr, &address)) {
        VX_LOG(LS_WARNING) << "failed in SocketAddressFromSockAddrStorage";
        return false;
    }
    return true;
}

char* PhysicalSocket::FormatIP(uint32_t address, char* buffer) {
    std::snprintf(buffer, 16, "%d.%d.%d.%d", static_cast<int>(address & 0xFF), static_cast<int>((address >> 8) & 0xFF),
                  static_cast<int>((address >> 16) & 0xFF), static_cast<int>((address >> 24) & 0xFF));
    return buffer;
}

bool PhysicalSocket::Bind(uint16_t port) {
    if (!CreateSocket()) {
        VX_LOG(LS_ERROR) << "failed in CreateSocket";
        return false;
    }
    sockaddr_in addr;
    std::memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(port);
    if (::bind(s_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        UpdateLastError();
        VX_LOGF(LS_ERROR, "failed in ::bind, socket = %d error = %d", s_.load(), error_.load());
        return false;
    }
    server_mode_ = 1;
    return true;
}

bool PhysicalSocket::Listen(int backlog) {
    if (s_ == -1) {
        VX_LOG(LS_ERROR) << "socket is not ready";
        return false;
    }
    if (!server_mode_) {
        VX_LOG(LS_ERROR) << "doesn't support this api on client mode";
        return false;
    }
    if (::listen(s_, backlog) != 0) {
        UpdateLastError();
        VX_LOGF(LS_ERROR, "failed in ::listen, socket = %d error = %d", s_.load(), error_.load());
        return false;
    }
    state_ = kConnecting;
    return true;
}

bool PhysicalSocket::Accept(PhysicalSocket* output_socket, uint32_t timeout_ms, bool& timed_out) {
    timed_out = false;
    if (s_ == -1) {
        VX_LOG(LS_ERROR) << "socket is not ready";
        return false;
    }
    if (!server_mode_) {
        VX_LOG(LS_ERROR) << "doesn't support this api on client mode";
        return false;
    }
    if (state_ != kConnecting) {
        VX_LOG(LS_ERROR) << "state is not connection";
        return false;
    }
    if (!output_socket) {
        VX_LOG(LS_ERROR) << "parameters are nullptr";
        return false;
    }
    bool readable = false;
    if (!SelectRead(timeout_ms, readable)) {
        VX_LOG(LS_ERROR) << "failed in SelectRead";
        return false;
    }
    if (!readable) {
        timed_out = true;
        return true;
    }
    sockaddr_storage peer;
    socklen_t len = sizeof(peer);
    const int s = ::accept4(s_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    if (s < 0) {
        UpdateLastError();
        VX_LOGF(LS_ERROR, "failed in ::accept, s_ = %d, error = %d", s_.load(), error_.load());
        return false;
    }
    if (!output_socket->CreateWithSocket(s)) {
        ::close(s);
        VX_LOG(LS_ERROR) << "failed in output_socket->CreateWithSocket";
        return false;
    }
    return true;
}

bool PhysicalSocket::CreateWithSocket(int descriptor) {
    if (descriptor == -1) {
        VX_LOG(LS_ERROR) << "the socket is not valid";
        return false;
    }
    Close();
    s_ = descriptor;
    state_ = kConnected;
    server_mode_ = 0;
    platform::DisableSigpipe(descriptor);
    return true;
}

bool SocketAddressFromSockAddrStorage(const sockaddr_in* address, std::string& ip, uint16_t& port) {
    if (!address) return false;
    char text[INET_ADDRSTRLEN] = {0};
    if (!inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text))) {
        VX_LOG(LS_ERROR) << "failed in ::inet_ntop";
        return false;
    }
    ip = text;
    port = ntohs(address->sin_port);
    return true;
}

}  // namespace vxrtc
