#ifndef VXRTC_NETWORK_STUN_PORT_H_
#define VXRTC_NETWORK_STUN_PORT_H_

#include <atomic>
#include <cstdint>
#include <string>

#include "vx_utility/Clock.h"
#include "vxrtc/network/PhysicalSocket.h"
#include "vxrtc/network/StunHandler.h"

namespace vxrtc {

enum STUN_PORT_STATUS : int32_t {
    STUN_PORT_CLOSED = 0,
    STUN_PORT_CONNECTING = 1,
    STUN_PORT_BINDING = 2,
    STUN_PORT_READY = 3,
    STUN_PORT_WAIT_RECONNECT_ACK = 4,
    STUN_PORT_RECONNECT_ACKED = 5,
};

// One relay line: its socket and the STUN binding that runs over it. No
// thread of its own; the owner drives it with CheckConnectivity.
class StunPort {
public:
    static constexpr uint32_t kStepTimeoutMs = 10;
    static constexpr int kSocketBufferSize = 8192;
    static constexpr uint32_t kRecvBufferSize = 8192;
    static constexpr uint32_t kIdleBindingIntervalMs = 2000;
    static constexpr uint32_t kBindingIntervalMs = 200;

    StunPort();
    ~StunPort();
    StunPort(const StunPort&) = delete;
    StunPort& operator=(const StunPort&) = delete;

    bool Initialize(const std::string& ip, uint16_t port, const std::string& local_username,
                    std::string local_password, const std::string& remote_username,
                    const std::string& remote_password, char* proxy_host, char* proxy_user, char* proxy_password,
                    uint32_t proxy_port);
    bool Finalize();
    bool CheckConnectivity(bool& available);
    STUN_PORT_STATUS GetStatus() const { return status; }
    bool ChangePortStatus(STUN_PORT_STATUS new_status);

    bool SendPacket(const uint8_t* data, uint32_t len, uint32_t timeout_ms, bool& timed_out);
    bool RecvPacket(uint8_t* buffer, uint32_t& len, uint32_t timeout_ms, bool& timed_out);
    bool ProcessStunPacket(const uint8_t* data, uint32_t len);

    bool SetSocketRecvBufferSize(uint32_t bytes);
    bool SetSocketSendBufferSize(uint32_t bytes);
    bool GetSocketSendBufferFullness(int* pending);
    bool GetSocketUnsentBytes(int* unsent);
    bool GetTcpInfo(TCP_INFO_DATA& info);
    bool GetStunPortInfo(std::string* ip, uint16_t* port);

    int binding_request_count_for_test() const { return binding_request_count; }

    vx_utility::StopWatch connect_stop_watch;
    vx_utility::StopWatch poll_stop_watch;
    vx_utility::StopWatch reconnect_ack_stop_watch;
    vx_utility::StopWatch traffic_stop_watch;
    // Read by the sending path while the transport's thread changes it.
    std::atomic<bool> initialized{false};
    bool binding_request_sent = false;
    bool tcp_no_delay = false;

private:
    void Reset();
    bool TryToCompleteSocketConnection();
    bool TryToCompleteSocketPair();
    bool SendStunOutputData(bool* timed_out);
    // Initialised and ready; with while_binding, a port still binding passes too.
    bool ForwardAllowed(bool while_binding);

    std::atomic<STUN_PORT_STATUS> status{STUN_PORT_CLOSED};
    PhysicalSocket socket_;
    StunHandler stun_handler_;
    std::string ip_;
    uint16_t port_ = 0;
    vx_utility::StopWatch binding_stop_watch;
    int binding_request_count = 0;
    uint32_t binding_interval_ms = kIdleBindingIntervalMs;
};

}  // namespace vxrtc

#endif  // VXRTC_NETWORK_STUN_PORT_H_
