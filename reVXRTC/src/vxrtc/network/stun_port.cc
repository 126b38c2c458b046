#include "vxrtc/network/stun_port.h"

#include <vector>

#include "vx_utility/logging.h"
#include "vx_utility/raw_buffer.h"

namespace vxrtc {

StunPort::StunPort() = default;

StunPort::~StunPort() { Reset(); }

void StunPort::Reset() {
    initialized = false;
    stun_handler_.Finalize();
    socket_.Close();
    status = STUN_PORT_CLOSED;
    ip_.clear();
    port_ = 0;
    binding_request_sent = false;
    binding_stop_watch.Stop();
    binding_request_count = 0;
}

bool StunPort::Initialize(const std::string& ip, uint16_t port, const std::string& local_username,
                          std::string local_password, const std::string& remote_username,
                          const std::string& remote_password, char* proxy_host, char* proxy_user,
                          char* proxy_password, uint32_t proxy_port) {
    Reset();
    ip_ = ip;
    port_ = port;
    socket_.SetProxyInfo(proxy_host, proxy_port, proxy_user, proxy_password);
    if (!socket_.Connect(ip.c_str(), port)) {
        VX_LOGF(LS_ERROR, "failed to Connect for ip = %s, port = %u", ip_.c_str(), static_cast<unsigned>(port_));
        return false;
    }
    const bool handler_ok =
        stun_handler_.Initialize(local_username, local_password, remote_username, remote_password, &socket_);
    std::fill(local_password.begin(), local_password.end(), '\0');
    if (!handler_ok) {
        VX_LOG(LS_ERROR) << "failed in stun_handler_.Initialize";
        return false;
    }
    initialized = true;
    binding_interval_ms = kBindingIntervalMs;
    status = STUN_PORT_CONNECTING;
    binding_stop_watch.Restart();
    return true;
}

bool StunPort::Finalize() {
    Reset();
    return true;
}

bool StunPort::ChangePortStatus(STUN_PORT_STATUS new_status) {
    status = new_status;
    return true;
}

bool StunPort::CheckConnectivity(bool& available) {
    if (!initialized) {
        VX_LOG(LS_ERROR) << "non-inited";
        return false;
    }
    available = false;
    if (status == STUN_PORT_CONNECTING && !TryToCompleteSocketConnection()) {
        VX_LOG(LS_INFO) << "failed in TryToCompleteSocketConnection";
        status = STUN_PORT_CLOSED;
        return false;
    }
    if (status == STUN_PORT_BINDING && !TryToCompleteSocketPair()) {
        VX_LOG(LS_INFO) << "failed in TryToCompleteSocketPair";
        status = STUN_PORT_CLOSED;
        return false;
    }
    if (status == STUN_PORT_READY) {
        available = true;
        binding_interval_ms = kIdleBindingIntervalMs;
    }
    return true;
}

bool StunPort::TryToCompleteSocketConnection() {
    bool timed_out = false;
    if (!socket_.CheckConnectionResult(kStepTimeoutMs, timed_out)) {
        VX_LOGF(LS_ERROR, "failed in socket_.CheckConnectionResult, ip = %s, port = %u", ip_.c_str(),
                static_cast<unsigned>(port_));
        return false;
    }
    if (socket_.GetState() != PhysicalSocket::kConnected) return true;
    if (!socket_.SetSocketSendBufferSize(kSocketBufferSize)) {
        VX_LOG(LS_ERROR) << "failed in socket_->SetSocketSendBufferSize";
        return false;
    }
    if (!socket_.SetSocketRecvBufferSize(kSocketBufferSize)) {
        VX_LOG(LS_ERROR) << "failed in socket_->SetSocketRecvBufferSize";
        return false;
    }
    if (tcp_no_delay && !socket_.EnableTcpNoDelay(true)) {
        VX_LOG(LS_ERROR) << "failed in socket_->EnableTcpNoDelay";
        return false;
    }
    status = STUN_PORT_BINDING;
    return true;
}

bool StunPort::TryToCompleteSocketPair() {
    if (!binding_request_sent || binding_stop_watch.TimeInMilliseconds() > binding_interval_ms) {
        if (!stun_handler_.SendBindingRequest(static_cast<uint32_t>(binding_request_count))) {
            VX_LOG(LS_ERROR) << "failed stun_handler_.SendBindingRequest";
            return false;
        }
        ++binding_request_count;
        bool timed_out = false;
        if (!SendStunOutputData(&timed_out)) {
            VX_LOGF(LS_ERROR, "failed in SendStunOutputData for ip = %s, port = %u", ip_.c_str(),
                    static_cast<unsigned>(port_));
            return false;
        }
        if (timed_out) {
            VX_LOGF(LS_ERROR, "timeout for stun_handler_.SendBindingRequest for ip = %s, port = %u", ip_.c_str(),
                    static_cast<unsigned>(port_));
            return false;
        }
        binding_stop_watch.Restart();
        binding_request_sent = true;
    }
    std::vector<uint8_t> buffer(kRecvBufferSize);
    uint32_t len = kRecvBufferSize;
    bool timed_out = false;
    if (!socket_.RecvPacket(buffer.data(), len, kStepTimeoutMs, timed_out)) {
        VX_LOGF(LS_ERROR, "failed in socket->RecvPacket for ip = %s, port = %u", ip_.c_str(),
                static_cast<unsigned>(port_));
        return false;
    }
    if (!timed_out && len > 0 && !ProcessStunPacket(buffer.data(), len)) {
        VX_LOG(LS_ERROR) << "failed in ProcessStunPacket";
        return false;
    }
    if (stun_handler_.binding_complete()) {
        VX_LOG(LS_INFO) << "binding complete for ip = " << ip_ << ", port = " << port_;
        status = STUN_PORT_READY;
        traffic_stop_watch.Restart();
    }
    return true;
}

bool StunPort::ProcessStunPacket(const uint8_t* data, uint32_t len) {
    if (!initialized) {
        VX_LOG(LS_ERROR) << "non-inited";
        return false;
    }
    if (!StunHandler::IsStunMessage(data, len)) {
        VX_LOG(LS_ERROR) << "unknown packet";
        return false;
    }
    SocketAddress peer;
    socket_.GetRemoteAddress(peer);
    if (!stun_handler_.ProcessPacket(data, len, peer)) {
        VX_LOG(LS_WARNING) << "failed in stun_handler_->ProcessPacket";
    }
    if (stun_handler_.OutputBufferSize() == 0) return true;
    bool timed_out = false;
    if (!SendStunOutputData(&timed_out)) {
        VX_LOGF(LS_ERROR, "failed in SendStunOutputData for ip = %s, port = %u", ip_.c_str(),
                static_cast<unsigned>(port_));
        return false;
    }
    if (timed_out) {
        VX_LOGF(LS_ERROR, "timeout to send out stun data for ip = %s, port = %u", ip_.c_str(),
                static_cast<unsigned>(port_));
        return false;
    }
    return true;
}

bool StunPort::SendStunOutputData(bool* timed_out) {
    vx_utility::RawBuffer buffer;
    if (!stun_handler_.GetOutputBuffer(buffer)) {
        VX_LOG(LS_ERROR) << "failed in stun_handler_.GetOutputBuffer";
        return false;
    }
    if (!socket_.SendPacket(buffer.data, buffer.size, kStepTimeoutMs, *timed_out)) {
        VX_LOGF(LS_ERROR, "failed in socket->SendPacket for ip = %s, port = %u", ip_.c_str(),
                static_cast<unsigned>(port_));
        return false;
    }
    return true;
}

bool StunPort::SendPacket(const uint8_t* data, uint32_t len, uint32_t timeout_ms, bool& timed_out) {
    if (!ForwardAllowed(false)) return false;
    if (!socket_.SendPacket(data, len, timeout_ms, timed_out)) {
        VX_LOG(LS_ERROR) << "failed in socket_.SendPacket";
        return false;
    }
    return true;
}

bool StunPort::RecvPacket(uint8_t* buffer, uint32_t& len, uint32_t timeout_ms, bool& timed_out) {
    if (!ForwardAllowed(false)) return false;
    if (!socket_.RecvPacket(buffer, len, timeout_ms, timed_out)) {
        VX_LOG(LS_ERROR) << "failed in socket_.RecvPacket";
        return false;
    }
    return true;
}

bool StunPort::ForwardAllowed(bool while_binding) {
    if (!initialized) {
        VX_LOG(LS_ERROR) << "non-inited";
        return false;
    }
    const STUN_PORT_STATUS now = status;
    if (now != STUN_PORT_READY && !(while_binding && now == STUN_PORT_BINDING)) {
        VX_LOGF(LS_ERROR, "unexpected statsu = %u", static_cast<unsigned>(now));
        return false;
    }
    return true;
}

bool StunPort::SetSocketRecvBufferSize(uint32_t bytes) {
    return ForwardAllowed(true) && socket_.SetSocketRecvBufferSize(static_cast<int>(bytes));
}

bool StunPort::SetSocketSendBufferSize(uint32_t bytes) {
    return ForwardAllowed(true) && socket_.SetSocketSendBufferSize(static_cast<int>(bytes));
}

bool StunPort::GetSocketSendBufferFullness(int* pending) {
    return ForwardAllowed(true) && socket_.GetSocketSendBufferFullness(pending);
}

bool StunPort::GetSocketUnsentBytes(int* unsent) {
    return ForwardAllowed(true) && socket_.GetSocketUnsentBytes(unsent);
}

bool StunPort::GetTcpInfo(TCP_INFO_DATA& info) { return ForwardAllowed(true) && socket_.GetTcpInfo(info); }

bool StunPort::GetStunPortInfo(std::string* ip, uint16_t* port) {
    if (!initialized) {
        VX_LOG(LS_ERROR) << "non-inited";
        return false;
    }
    if (!ip || !port) {
        VX_LOG(LS_ERROR) << "parameters are nullptr";
        return false;
    }
    *ip = ip_;
    *port = port_;
    return true;
}

}  // namespace vxrtc
