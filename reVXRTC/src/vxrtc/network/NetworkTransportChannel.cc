#include "vxrtc/network/NetworkTransportChannel.h"

#include <cstring>

#include "vx_utility/logging.h"
#include "vxrtc/network/StunHandler.h"
#include "vxrtc/network/sctp/sctp_packet.h"
#include "vxrtc/stats/stats_observers.h"

namespace vxrtc {
namespace {

constexpr unsigned int kSrtpKeyAndSaltSize = 30;
constexpr unsigned int kAesKeySize = 16;
constexpr uint32_t kCookieAckTimeoutMs = 10;
constexpr size_t kInitialLineCounters = 4;

// One fixed scheme both ends share: byte i is character i of the password,
// taken round when the password is shorter.
std::vector<uint8_t> KeyFromPassword(const std::string& password) {
    std::vector<uint8_t> key(kSrtpKeyAndSaltSize, 0);
    if (password.empty()) return key;
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(password[i % password.size()]);
    return key;
}

char* CopyString(const char* text, const char* warning) {
    if (text == nullptr) return nullptr;
    char* copy = strdup(text);
    if (copy == nullptr) VX_LOG(LS_WARNING) << warning;
    return copy;
}

}  // namespace

NetworkTransportChannel::NetworkTransportChannel() : recv_buffer_(kRecvBufferSize, 0) {}

NetworkTransportChannel::~NetworkTransportChannel() {
    Finalize();
    FreeProxyInfo();
}

void NetworkTransportChannel::FreeProxyInfo() {
    free(proxy_host_);
    free(proxy_user_);
    free(proxy_password_);
    proxy_host_ = proxy_user_ = proxy_password_ = nullptr;
}

void NetworkTransportChannel::SetProxyInfo(const char* host, unsigned int port, const char* user,
                                           const char* password) {
    FreeProxyInfo();
    proxy_host_ = CopyString(host, "Warning - out of mem for proxy addr");
    if (proxy_host_) proxy_user_ = CopyString(user, "Warning - out of mem for proxy user");
    if (proxy_user_) proxy_password_ = CopyString(password, "Warning - out of mem for proxy password");
    proxy_port_ = port;
}

void NetworkTransportChannel::EnterStateAndNotify(ChannelState state) {
    state_ = state;
    if (state == ChannelState_Fail && transport_observer_) transport_observer_->OnDisconnect();
    if (channel_observer_) channel_observer_->OnStateChange(state);
}

bool NetworkTransportChannel::Initialize(TransportChannelObserver* channel_observer,
                                         TransportObserver* transport_observer, RtpRtcpReceiver* rtp_receiver,
                                         SctpReceiver* sctp_receiver, NetworkPacketRecorder* recorder,
                                         E2EEMessageHandler* e2ee_message_handler, std::string& local_username_out,
                                         std::string& local_password_out, std::string& /*unused_out*/,
                                         char* proxy_host, char* proxy_user, char* proxy_password,
                                         unsigned int proxy_port) {
    Finalize();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stun_ports_.emplace_back();
    }
    SetProxyInfo(proxy_host, proxy_port, proxy_user, proxy_password);
    channel_observer_ = channel_observer;
    transport_observer_ = transport_observer;
    rtp_receiver_ = rtp_receiver;
    sctp_receiver_ = sctp_receiver;
    packet_recorder_ = recorder;
    e2ee_message_handler_ = e2ee_message_handler;
    upload_bitrate_estimator_.Initialize(channel_observer);
    if (!StunHandler::GenerateStunUsernameAndPasswword(local_username_, local_password_)) {
        VX_LOG(LS_ERROR) << "failed in stun_handler_->GetStunUsernameAndPassword";
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        last_tx_bytes_.assign(kInitialLineCounters, 0);
        last_retransmit_bytes_.assign(kInitialLineCounters, 0);
    }
    local_username_out = local_username_;
    local_password_out = local_password_;
    aes_key_ = vx_utility::RawBuffer();
    EnterStateAndNotify(ChannelState_Initialized);
    buffer_full_log_watch_.Restart();
    pending_log_watch_.Restart();
    inited_ = true;
    return true;
}

bool NetworkTransportChannel::StartThread() {
    network_thread_.SetName("TransportChannel");
    if (!network_thread_.Start(this)) {
        VX_LOG(LS_ERROR) << "failed in network_thread_.Start";
        // A thread that never ran leaves nothing connecting.
        EnterStateAndNotify(ChannelState_Fail);
        return false;
    }
    return true;
}

bool NetworkTransportChannel::ConnectToPeer(const RelayServerList& relay_servers,
                                            const std::string& remote_username,
                                            const std::string& remote_password) {
    const ChannelState state = state_;
    if (state != ChannelState_Initialized) {
        VX_LOGF(LS_ERROR, "this api doesn't support for state %d", static_cast<int>(state));
        return false;
    }
    remote_username_ = remote_username;
    remote_password_ = remote_password;
    is_server_mode_ = false;
    relay_servers_ = relay_servers;
    EnterStateAndNotify(ChannelState_Connecting);
    return StartThread();
}

bool NetworkTransportChannel::WaitForPeer(const std::string& /*address*/, unsigned short port,
                                          const std::string& /*remote_username*/,
                                          const std::string& /*remote_password*/) {
    const ChannelState state = state_;
    if (state != ChannelState_Initialized) {
        VX_LOGF(LS_ERROR, "this api doesn't support for state %d", static_cast<int>(state));
        return false;
    }
    server_socket_.reset(new PhysicalSocket());
    if (!server_socket_->Bind(port)) {
        VX_LOG(LS_ERROR) << "failed in server_socket_->Bind";
        return false;
    }
    if (!server_socket_->Listen(1)) {
        VX_LOG(LS_ERROR) << "failed in server_socket_->Listen";
        return false;
    }
    is_server_mode_ = true;
    listen_port_ = port;
    EnterStateAndNotify(ChannelState_Connecting);
    return StartThread();
}

bool NetworkTransportChannel::Finalize() {
    inited_ = false;
    state_ = ChannelState_Close;
    network_thread_.Stop();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& port : stun_ports_) {
            if (port) port->Finalize();
        }
        stun_ports_.clear();
        send_srtp_session_.reset();
        recv_srtp_session_.reset();
    }
    if (channel_observer_) channel_observer_->OnStateChange(ChannelState_Close);
    upload_bitrate_estimator_.Finalize();
    packet_recorder_ = nullptr;
    channel_observer_ = nullptr;
    transport_observer_ = nullptr;
    rtp_receiver_ = nullptr;
    sctp_receiver_ = nullptr;
    relay_servers_.clear();
    listen_port_ = 0;
    stop_ = false;
    aes_key_ = vx_utility::RawBuffer();
    video_mode_ = false;
    desktop_mode_ = false;
    ping_pong_check_ = false;
    ping_acked_mark_ = 0;
    sctp_tsn_ = 1;
    local_username_.clear();
    local_password_.clear();
    remote_username_.clear();
    remote_password_.clear();
    buffer_full_log_watch_.Stop();
    pending_log_watch_.Stop();
    FreeProxyInfo();
    proxy_port_ = 0;
    server_socket_.reset();
    return true;
}

bool NetworkTransportChannel::SetVideoMode(bool video, bool desktop) {
    if (video || desktop) video_mode_ = true;
    desktop_mode_ = desktop;
    return true;
}

bool NetworkTransportChannel::OnVideoUserMapChanged(const unsigned int* ssrcs, const StreamMediaType* media_types,
                                                    unsigned int count) {
    if (rtp_receiver_ == nullptr) return false;
    return rtp_receiver_->OnVideoUserMapChanged(ssrcs, media_types, count);
}

void NetworkTransportChannel::GetSocketSendBufferFullness(int line, int& pending) {
    if (PortRef port = PortOfLine(line)) port->GetSocketSendBufferFullness(&pending);
}

void NetworkTransportChannel::PingPongCheck() {
    TCP_INFO_DATA info{};
    const PortRef port = PortOfLine(0);
    ping_acked_mark_ = port && port->GetTcpInfo(info) ? info.tcpi_bytes_acked : 0;
    ping_pong_check_ = true;
}

void NetworkTransportChannel::GetSocketUnsentBytes(int line, int& unsent) {
    if (PortRef port = PortOfLine(line)) port->GetSocketUnsentBytes(&unsent);
}

NetworkTransportChannel::PortRef NetworkTransportChannel::PortOfLine(int line) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (line < 0 || static_cast<size_t>(line) >= stun_ports_.size()) return nullptr;
    return stun_ports_[line];
}

bool NetworkTransportChannel::EstablishStunPort(std::vector<PortRef>& candidates) {
    for (const auto& server : relay_servers_) {
        auto port = std::make_shared<StunPort>();
        if (!port->Initialize(server.first, static_cast<uint16_t>(server.second), local_username_, local_password_,
                              remote_username_, remote_password_, proxy_host_, proxy_user_, proxy_password_,
                              proxy_port_)) {
            VX_LOGF(LS_WARNING, "failed in stun_port->Initialize, ip = %s, port = %u", server.first.c_str(),
                    server.second);
            continue;
        }
        candidates.push_back(port);
    }
    if (candidates.empty()) {
        VX_LOG(LS_ERROR) << "no available stun port";
        return false;
    }
    return true;
}

bool NetworkTransportChannel::DoStunHandshake(std::vector<PortRef>& candidates) {
    if (candidates.empty()) {
        VX_LOG(LS_ERROR) << "no available stun port";
        return false;
    }
    for (size_t i = 0; i < candidates.size();) {
        // The main line carries the media: its small packets must not wait
        // for the peer's delayed acknowledgement.
        candidates[i]->tcp_no_delay = true;
        bool ready = false;
        if (!candidates[i]->CheckConnectivity(ready)) {
            VX_LOG(LS_WARNING) << "failed in stun_port->CheckConnectivity";
            candidates[i]->Finalize();
            candidates.erase(candidates.begin() + static_cast<long>(i));
            continue;
        }
        if (ready) {
            PortRef chosen = candidates[i];
            candidates.erase(candidates.begin() + static_cast<long>(i));
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (stun_ports_.empty()) stun_ports_.emplace_back();
                stun_ports_[0] = chosen;
            }
            for (auto& other : candidates) other->Finalize();
            candidates.clear();
            return true;
        }
        ++i;
    }
    return true;
}

void NetworkTransportChannel::Run(vx_utility::Thread* /*thread*/) {
    VX_LOG(LS_INFO) << "start connection...";
    vx_utility::StopWatch watch;
    watch.Restart();
    std::vector<PortRef> candidates;
    const bool established = EstablishStunPort(candidates);
    auto end = [&candidates] {
        for (auto& port : candidates) port->Finalize();
        candidates.clear();
    };
    if (stop_) return end();
    if (!established) {
        VX_LOG(LS_ERROR) << "failed in EstablishStunPort";
        EnterStateAndNotify(ChannelState_Fail);
        return end();
    }
    EnterStateAndNotify(ChannelState_StunHandshaking);
    while (!stop_) {
        vx_utility::Thread::Sleep(10);
        if (watch.TimeInMilliseconds() > kHandshakeLimitMs) {
            EnterStateAndNotify(ChannelState_Fail);
            VX_LOG(LS_WARNING) << "timeout for DoStunHandshake";
            return end();
        }
        if (!DoStunHandshake(candidates)) {
            EnterStateAndNotify(ChannelState_Fail);
            VX_LOG(LS_WARNING) << "failed in DoStunHandshake";
            return end();
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stun_ports_.empty() || !stun_ports_[0]) continue;
        }
        EnterStateAndNotify(ChannelState_DtlsHandshaking);
        if (!SendSCTPAck()) {
            VX_LOG(LS_ERROR) << "failed in SendSCTPAck";
            EnterStateAndNotify(ChannelState_Fail);
            return end();
        }
        if (!CreateSRTPSession()) {
            VX_LOG(LS_ERROR) << "failed in CreateSRTPSession";
            EnterStateAndNotify(ChannelState_Fail);
            return end();
        }
        EnterStateAndNotify(ChannelState_Connected);
        if (RecvingLoop() || stop_) return end();
        EnterStateAndNotify(ChannelState_Fail);
        VX_LOG(LS_WARNING) << "failed in RecvingLoop";
        return end();
    }
    end();
}

bool NetworkTransportChannel::SendSCTPAck() {
    VX_LOG(LS_INFO) << "In";
    PortRef port = PortAt(0, "stun_port is nullptr");
    if (!port) return false;
    uint8_t ack[kCookieAckSize];
    BuildCookieAck(ack);
    bool timed_out = false;
    if (!port->SendPacket(ack, sizeof ack, kCookieAckTimeoutMs, timed_out)) {
        VX_LOG(LS_ERROR) << "failed in stun_port_->SendPacket";
        return false;
    }
    if (timed_out) {
        VX_LOG(LS_WARNING) << "timeout for send Cookie Acknowledgement";
        return false;
    }
    VX_LOG(LS_INFO) << "Send Cookie Acknowledgement Success";
    return true;
}

bool NetworkTransportChannel::CreateSRTPSession() {
    const std::vector<uint8_t> remote = KeyFromPassword(remote_password_);
    const std::vector<uint8_t> local = KeyFromPassword(local_password_);
    aes_key_ = vx_utility::RawBuffer();
    aes_key_.AppendData(remote.data(), kAesKeySize);
    std::unique_ptr<SrtpSession> send(new SrtpSession());
    std::unique_ptr<SrtpSession> recv(new SrtpSession());
    const std::vector<uint8_t>& recv_key = is_server_mode_ ? local : remote;
    const std::vector<uint8_t>& send_key = is_server_mode_ ? remote : local;
    if (!recv->SetRecv(CRYPT_SUITE_AES_CM_128_HMAC_SHA1_80, recv_key.data(), kSrtpKeyAndSaltSize)) {
        VX_LOG(LS_ERROR) << "failed in srtp_session_->SetRecv";
        return false;
    }
    if (!send->SetSend(CRYPT_SUITE_AES_CM_128_HMAC_SHA1_80, send_key.data(), kSrtpKeyAndSaltSize)) {
        VX_LOG(LS_ERROR) << "failed in srtp_session_->SetSend";
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    send_srtp_session_ = std::move(send);
    recv_srtp_session_ = std::move(recv);
    return true;
}

bool NetworkTransportChannel::SetTcpBufferSize(int size) {
    PortRef port = PortAt(0, "stun_port is nullptr");
    if (!port) return false;
    if (!port->SetSocketSendBufferSize(static_cast<uint32_t>(size))) {
        VX_LOG(LS_ERROR) << "failed in socket_->SetSocketSendBufferSize";
        return false;
    }
    if (!port->SetSocketRecvBufferSize(static_cast<uint32_t>(size))) {
        VX_LOG(LS_ERROR) << "failed in socket_->SetSocketRecvBufferSize";
        return false;
    }
    return true;
}

bool NetworkTransportChannel::RecvingLoop() {
    bool video_applied = false;
    bool desktop_applied = false;
    while (true) {
        if (desktop_mode_ != desktop_applied) {
            if (!SetTcpBufferSize(desktop_applied ? 65536 : 131072)) VX_LOG(LS_WARNING) << "failed in SetTcpBufferSize";
            desktop_applied = !desktop_applied;
        } else if (video_mode_ != video_applied) {
            // Never shrink below what desktop sharing asked for.
            if (!SetTcpBufferSize(desktop_applied ? 131072 : 65536)) VX_LOG(LS_WARNING) << "failed in SetTcpBufferSize";
            video_applied = !video_applied;
        }
        std::vector<PortRef> lines;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            lines = stun_ports_;
        }
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i] && lines[i]->poll_stop_watch.TimeInMilliseconds() > kReconnectStepMs)
                DoConnectViceStunPort(static_cast<int>(i), lines[i]);
        }
        bool all_timed_out = true;
        bool timed_out = true;
        if (!ReceiveAndProcessPacket(0, &timed_out)) {
            VX_LOG(LS_ERROR) << "failed in ReceiveAndProcessPacket";
            return false;
        }
        all_timed_out = all_timed_out && timed_out;
        if (lines[0] && lines[0]->GetStatus() == STUN_PORT_READY && TrafficIdleMs(lines[0]) >= kKeepAliveIntervalMs) {
            SendTCPAlive(0);
            RestartTrafficWatch(lines[0]);
        }
        for (size_t j = 1; j < lines.size(); ++j) {
            const PortRef& port = lines[j];
            if (!port || port->GetStatus() != STUN_PORT_READY) continue;
            timed_out = true;
            if (!ReceiveAndProcessPacket(static_cast<int>(j), &timed_out)) {
                VX_LOG(LS_WARNING) << "failed in ReceiveAndProcessPacket for stun_port_" << j;
                std::lock_guard<std::mutex> lock(mutex_);
                port->Finalize();
                continue;
            }
            all_timed_out = all_timed_out && timed_out;
            if (TrafficIdleMs(port) >= kKeepAliveIntervalMs) {
                SendTCPAlive(static_cast<int>(j));
                RestartTrafficWatch(port);
            }
        }
        if (all_timed_out) vx_utility::Thread::Sleep(10);
        if (stop_) return true;
    }
}

}  // namespace vxrtc
