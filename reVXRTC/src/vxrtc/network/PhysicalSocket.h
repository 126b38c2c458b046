#ifndef VXRTC_NETWORK_PHYSICALSOCKET_H_
#define VXRTC_NETWORK_PHYSICALSOCKET_H_

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "vx_utility/raw_buffer.h"
#include "vxrtc/network/platform/socket_platform.h"
#include "vxrtc/network/socketaddress.h"

namespace vxrtc {

// A TCP line that carries 2-byte length-prefixed frames, reached directly or
// through an HTTP CONNECT proxy. IPv4 only.
//
// One thread may send while another receives: sends touch only the
// descriptor (and are serialised by their own mutex, so two frames never
// interleave; Close takes it too), receives own the receive buffer.
class PhysicalSocket {
public:
    static constexpr uint32_t kRecvBufferSize = 65536;
    static constexpr uint32_t kBigPacketWarning = 2048;
    static constexpr int kConnectedSendTimeoutMs = 5000;
    static constexpr int kCreateSendTimeoutMs = 10000;
    static constexpr int kProxyConnectTimeoutMs = 300;
    static constexpr int kProxyAnswerTimeoutMs = 5000;
    static constexpr uint32_t kProxyBufferSize = 4096;

    enum State { kClosed = 0, kConnecting = 1, kConnected = 2 };

    PhysicalSocket();
    ~PhysicalSocket();
    PhysicalSocket(const PhysicalSocket&) = delete;
    PhysicalSocket& operator=(const PhysicalSocket&) = delete;

    bool Close();
    bool CreateSocket();
    int GetState() const { return state_; }
    int GetSocket() const { return s_; }
    int UpdateLastError();
    int GetSocketError();

    bool Connect(const char* ip, uint16_t port);
    bool CheckConnectionResult(uint32_t timeout_ms, bool& timed_out);
    bool tconnect(const char* ip, uint32_t port);

    // Proxy dialogue (PhysicalSocketProxy.cc).
    void SetProxyInfo(const char* host, uint32_t port, const char* user, const char* password);
    bool ConnectToProxy();
    bool ConnProxyBasic(char* buffer);
    bool ConnProxyDigest(char* buffer, const char* realm, const char* nonce);
    bool HasProxy() const { return proxy_ip_[0] != '\0'; }
    // Bound on waiting for the proxy's answer to one request.
    void SetProxyAnswerTimeoutMs(int ms) { proxy_answer_timeout_ms_ = ms; }

    bool SendPacket(const uint8_t* data, uint32_t len, uint32_t timeout_ms, bool& timed_out);
    bool NonBlockingSendPacket(const uint8_t* data, uint32_t len, bool& timed_out);
    bool BlockingSendPacket(const uint8_t* data, uint32_t len, bool& would_block);
    bool RecvPacket(uint8_t* buffer, uint32_t& len, uint32_t timeout_ms, bool& timed_out);
    bool NonBlockingRecvPacket(uint8_t* buffer, uint32_t& len, bool& timed_out);
    bool IsNextPacketReady();
    bool NextPacket(uint8_t* dst, uint32_t* len);

    bool Select(bool read, bool write, uint32_t timeout_ms, bool& readable, bool& writable);
    bool SelectRead(uint32_t timeout_ms, bool& readable);
    bool SelectWrite(uint32_t timeout_ms, bool& writable);
    bool SetBlockingMode(bool blocking);

    bool SetSockOption(int level, int option, int value);
    bool GetSockOption(int level, int option, int& value);
    bool SetSocketSendBufferSize(int bytes);
    bool SetSocketRecvBufferSize(int bytes);
    bool EnableTcpNoDelay(bool on);
    bool SetSocketSendTimeout(int ms);
    bool GetTcpInfo(TCP_INFO_DATA& info);
    bool GetSocketSendBufferFullness(int* pending);
    bool GetSocketUnsentBytes(int* unsent);
    bool GetSocketRecvBufferFullness(int& value);
    static bool CreateTcpRow() { return true; }

    bool GetLocalAddress(std::string& ip, uint16_t& port);
    bool GetRemoteAddress(std::string& ip, uint16_t& port);
    bool GetRemoteAddress(SocketAddress& address);
    static char* FormatIP(uint32_t address, char* buffer);

    bool Bind(uint16_t port);
    bool Listen(int backlog);
    bool Accept(PhysicalSocket* output_socket, uint32_t timeout_ms, bool& timed_out);
    bool CreateWithSocket(int descriptor);

private:
    // One of the platform's send-queue counts on a socket that exists.
    bool QueryQueue(bool (*query)(int, int*), int* bytes);
    // getsockname or getpeername as an IPv4 text and port, logging a failure.
    bool QueryIPv4Name(int (*query)(int, sockaddr*, socklen_t*), const char* call, std::string& ip, uint16_t& port);
    // SetSockOption on a socket that exists, logging either failure.
    bool SetOptionOnOpenSocket(int level, int option, int value);

    // SetSockOption for a value that is not an int.
    bool SetSockOptionBytes(int level, int option, const void* value, socklen_t size);

    // The checks every send and receive makes on the line and the caller's buffer.
    bool CanMoveFrame(const uint8_t* data, uint32_t len) const;
    // Those, and that the payload fits the frame's length field.
    bool CanSendFrame(const uint8_t* data, uint32_t len) const;
    // The payload behind its 2-byte big-endian length.
    static vx_utility::RawBuffer MakeFrame(const uint8_t* data, uint32_t len);
    bool SendAll(int s, const uint8_t* data, uint32_t size, int* sent);
    // Select on a descriptor the caller has fixed (a send holds its own copy).
    bool SelectOn(int s, bool read, bool write, uint32_t timeout_ms, bool* readable, bool* writable);
    // A fresh connection to the proxy, writable within the connect time-out.
    bool OpenProxyLine(const char* connect_failure, const char* step);
    bool WaitWritableAfterConnect(const char* step);
    // The CONNECT request; `retry` marks the second one, which carries the
    // credentials.
    bool SendProxyRequest(char* buffer, const std::string& extra_header, bool retry, int* request_length);
    int ReceiveProxyAnswer(char* buffer, uint32_t size, bool* complete);
    // The proxy's answer to the request with credentials: 200 or the end of the line.
    bool ReceiveRetryAnswer(char* buffer);

    std::atomic<int> s_;
    std::atomic<int> state_;
    std::atomic<int> error_;
    uint32_t server_mode_;
    std::vector<uint8_t> recv_buffer_;
    uint32_t recv_size_;
    std::atomic<bool> tcp_info_supported_;
    char server_ip_[31];
    uint32_t server_port_;
    char proxy_ip_[32];
    uint32_t proxy_port_;
    char proxy_user_[50];
    char proxy_password_[30];
    std::mutex send_mutex_;
    int proxy_answer_timeout_ms_ = kProxyAnswerTimeoutMs;
    // The proxy dialogue of this connect attempt failed: the direct connect
    // that replaced it is polled until it completes or fails.
    bool direct_fallback_ = false;
};

bool SocketAddressFromSockAddrStorage(const sockaddr_in* address, std::string& ip, uint16_t& port);

}  // namespace vxrtc

#endif  // VXRTC_NETWORK_PHYSICALSOCKET_H_
