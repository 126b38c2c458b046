// Assistant lines of the transport channel and the keep-alive of every line.
#include <string>

#include "vx_utility/byte_buffer.h"
#include "vx_utility/logging.h"
#include "vxrtc/network/NetworkTransportChannel.h"

namespace vxrtc {

const char kTCPAliveMsgString[9] = {'T', 'C', 'P', 'A', 'l', 'i', 'v', 'e', '\0'};

namespace {
constexpr uint32_t kMsgAssistantLineReconnect = 275;
constexpr uint32_t kMsgTCPAlive = 323;
constexpr uint32_t kReconnectRequestKind = 2;
}  // namespace

void NetworkTransportChannel::SetMaxAssistantLines(int n) {
    std::lock_guard<std::mutex> lock(mutex_);
    upload_bitrate_estimator_.SetViceSize(static_cast<uint32_t>(n - 1 > 1 ? n - 1 : 1));
    if (n < 0) return;
    const size_t wanted = static_cast<size_t>(n) + 1;
    while (stun_ports_.size() < wanted) {
        auto port = std::make_shared<StunPort>();
        port->tcp_no_delay = true;
        port->poll_stop_watch.Restart();
        port->reconnect_ack_stop_watch.Restart();
        stun_ports_.push_back(port);
    }
    if (last_tx_bytes_.size() < wanted) last_tx_bytes_.resize(wanted, 0);
    if (last_retransmit_bytes_.size() < wanted) last_retransmit_bytes_.resize(wanted, 0);
}

bool NetworkTransportChannel::IsViceConnectAvailable(int line) {
    PortRef port;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (line < 0 || static_cast<size_t>(line) >= stun_ports_.size()) return false;
        port = stun_ports_[line];
    }
    return port && port->GetStatus() == STUN_PORT_READY;
}

void NetworkTransportChannel::ReceiveAssistantLineReconnectAck(int line, int reason) {
    PortRef port = PortAt(line, nullptr);
    if (!port) return;
    if (reason != 0) {
        port->ChangePortStatus(STUN_PORT_CLOSED);
        VX_LOG(LS_WARNING) << "stun_port_" << line << " reason = " << reason;
        return;
    }
    const STUN_PORT_STATUS status = port->GetStatus();
    if (status == STUN_PORT_READY) return;
    if (status == STUN_PORT_WAIT_RECONNECT_ACK) {
        port->ChangePortStatus(STUN_PORT_RECONNECT_ACKED);
        return;
    }
    VX_LOG(LS_WARNING) << "stun_port_" << line << " not in waiting status";
}

bool NetworkTransportChannel::DoConnectViceStunPort(int line, const PortRef& port) {
    switch (port->GetStatus()) {
        case STUN_PORT_CLOSED:
            port->connect_stop_watch.Restart();
            port->ChangePortStatus(STUN_PORT_WAIT_RECONNECT_ACK);
            if (SendAssistantLineReconnect(line))
                port->reconnect_ack_stop_watch.Restart();
            else
                port->ChangePortStatus(STUN_PORT_CLOSED);
            break;
        case STUN_PORT_WAIT_RECONNECT_ACK:
            if (port->reconnect_ack_stop_watch.TimeInMilliseconds() >= kReconnectAckWaitMs) {
                VX_LOG(LS_WARNING) << "wait send reconnect ack timeout";
                port->ChangePortStatus(STUN_PORT_RECONNECT_ACKED);
            }
            break;
        case STUN_PORT_RECONNECT_ACKED:
            if (!PrepareSecondaryStunPort(line, port)) VX_LOG(LS_WARNING) << "failed in PrepareSecondaryStunPort";
            break;
        case STUN_PORT_READY:
            break;
        case STUN_PORT_CONNECTING:
        case STUN_PORT_BINDING: {
            bool ready = false;
            if (!port->CheckConnectivity(ready)) VX_LOGF(LS_WARNING, "failed in stun_port_%d->CheckConnectivity", line);
            if (ready) {
                VX_LOG(LS_INFO) << "stun_port_" << line << " is available";
            } else if (port->connect_stop_watch.TimeInMilliseconds() > kAssistantConnectLimitMs) {
                VX_LOG(LS_WARNING) << "timeout for connect_stop_watch stun_port_" << line;
                std::lock_guard<std::mutex> lock(mutex_);
                port->Finalize();
            }
            break;
        }
    }
    port->poll_stop_watch.Restart();
    return true;
}

bool NetworkTransportChannel::SendAssistantLineReconnect(int line) {
    vx_utility::ByteBufferWriter writer;
    writer.WriteUInt32(kMsgAssistantLineReconnect);
    writer.WriteUInt32(static_cast<uint32_t>(line));
    writer.WriteUInt32(kReconnectRequestKind);
    if (!SendSctpMsg(reinterpret_cast<const uint8_t*>(writer.Data()), writer.Length())) {
        VX_LOG(LS_ERROR) << "SendAssistantLineReconnect fail";
        return false;
    }
    return true;
}

bool NetworkTransportChannel::PrepareSecondaryStunPort(int line, const PortRef& port) {
    PortRef main = PortAt(0, nullptr);
    std::string ip;
    uint16_t server_port = 0;
    if (!main || !main->GetStunPortInfo(&ip, &server_port)) {
        VX_LOG(LS_ERROR) << "failed in stun_port_->GetStunPortInfo";
        return false;
    }
    if (!port->Initialize(ip, server_port, local_username_, local_password_,
                          remote_username_ + ".AL" + std::to_string(line), remote_password_, proxy_host_,
                          proxy_user_, proxy_password_, proxy_port_)) {
        VX_LOGF(LS_ERROR, "failed in stun_port_%d->Initialize", line);
        return false;
    }
    return true;
}

bool NetworkTransportChannel::SendTCPAlive(int line) {
    VX_LOG(LS_INFO) << "In, idx = " << line;
    vx_utility::ByteBufferWriter writer;
    writer.WriteUInt32(kMsgTCPAlive);
    writer.WriteUInt32(sizeof kTCPAliveMsgString);
    writer.WriteBytes(kTCPAliveMsgString, sizeof kTCPAliveMsgString);
    if (!SendSctpMsg(reinterpret_cast<const uint8_t*>(writer.Data()), writer.Length(), line)) {
        VX_LOG(LS_ERROR) << "SendTCPAlive fail";
        return false;
    }
    return true;
}

}  // namespace vxrtc
