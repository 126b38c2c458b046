// The send and receive paths of the transport channel.
#include <cstring>
#include <vector>

#include "vx_utility/logging.h"
#include "vxrtc/network/NetworkTransportChannel.h"
#include "vxrtc/network/packet_demux.h"
#include "vxrtc/network/rtp_rtcp/custom_rtp_header.h"
#include "vxrtc/network/rtp_rtcp/rtputils.h"
#include "vxrtc/network/sctp/sctp_packet.h"
#include "vxrtc/stats/stats_observers.h"

namespace vxrtc {
namespace {
constexpr uint32_t kSctpPacketCapacity = 4096;
constexpr uint32_t kSctpSendCapacity = 8192;
constexpr int64_t kPendingLogPeriodMs = 1000;
constexpr int64_t kBufferFullLogPeriodMs = 500;
}  // namespace

NetworkTransportChannel::PortRef NetworkTransportChannel::PortAt(int line, const char* missing_port_text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (line < 0 || static_cast<size_t>(line) >= stun_ports_.size()) {
        VX_LOG(LS_ERROR) << "index is over total stun_port";
        return nullptr;
    }
    if (!stun_ports_[line] && missing_port_text) VX_LOG(LS_ERROR) << missing_port_text;
    return stun_ports_[line];
}

NetworkTransportChannel::PortRef NetworkTransportChannel::ReadyPortAt(int line) {
    PortRef port = PortAt(line, "stun_port is nullptr");
    if (!port) return nullptr;
    if (port->GetStatus() != STUN_PORT_READY) {
        VX_LOG(LS_ERROR) << "stun port is not ready";
        return nullptr;
    }
    return port;
}

void NetworkTransportChannel::RestartTrafficWatch(const PortRef& port) {
    std::lock_guard<std::mutex> lock(mutex_);
    port->traffic_stop_watch.Restart();
}

int64_t NetworkTransportChannel::TrafficIdleMs(const PortRef& port) {
    std::lock_guard<std::mutex> lock(mutex_);
    return port->traffic_stop_watch.TimeInMilliseconds();
}

int NetworkTransportChannel::SendBufferLimit() const {
    if (!video_mode_) return kNoVideoSendLimit;
    return desktop_mode_ ? kDesktopSendLimit : kVideoSendLimit;
}

bool NetworkTransportChannel::ReceiveAndProcessPacket(int line, bool* timed_out) {
    PortRef port = PortAt(line, nullptr);
    if (!port) return false;
    *timed_out = false;
    uint32_t size = static_cast<uint32_t>(recv_buffer_.size());
    bool recv_timed_out = false;
    if (!port->RecvPacket(recv_buffer_.data(), size, 0, recv_timed_out)) {
        VX_LOG(LS_ERROR) << "failed in socket_->RecvPacket";
        return false;
    }
    *timed_out = recv_timed_out;
    if (recv_timed_out || size == 0) {
        *timed_out = true;
        return true;
    }
    RestartTrafficWatch(port);
    uint8_t* packet = recv_buffer_.data();
    switch (ClassifyRelayPacket(packet, size)) {
        case RelayPacketKind::kStun:
            if (transport_observer_) transport_observer_->OnRecvStunPacket(size);
            if (!port->ProcessStunPacket(packet, size)) VX_LOG(LS_WARNING) << "failed in stun_handler_->ProcessPacket";
            break;
        case RelayPacketKind::kDataChannel:
            if (transport_observer_) transport_observer_->OnRecvDtlsPacket(size, line);
            Decrypt(packet, size, size);
            if (packet_recorder_) packet_recorder_->OnSctpPacket(packet, size);
            DecodeSCTP(packet, size, line);
            break;
        case RelayPacketKind::kRtp:
            if (!ProcessRecvRtpRtcpPacket(packet, size, line)) VX_LOG(LS_WARNING) << "failed in ProcessRtpRtcpPacket";
            // The check is of the main line: assistant lines live on without it.
            if (line == 0 && channel_observer_ && ping_pong_check_.exchange(false))
                channel_observer_->OnReceiveSData();
            break;
        case RelayPacketKind::kUnknown:
            VX_LOG(LS_WARNING) << "unknown packet, drop it";
            break;
    }
    return true;
}

bool NetworkTransportChannel::DecodeSCTP(uint8_t* packet, unsigned int size, int line) {
    return vxrtc::DecodeSCTP(packet, size, line, sctp_receiver_);
}

bool NetworkTransportChannel::ProcessRecvRtpRtcpPacket(uint8_t* packet, unsigned int size, int line) {
    if (IsRtcpPacket(packet, size)) return true;
    if (rtp_receiver_ == nullptr || !rtp_receiver_->WantsPacket(false, packet, size)) {
        if (transport_observer_) transport_observer_->OnUnexpectRtpPacket(size);
        VX_LOG(LS_WARNING) << "unwanted packet";
        return true;
    }
    if (transport_observer_) transport_observer_->OnRecvRtpPacket(size, line);
    if (!DecyrptCustomRtpPacket(packet, size, aes_key_)) {
        VX_LOG(LS_ERROR) << "failed in DecyrptCustomRtpPacket";
        return false;
    }
    unsigned int header_len = 0;
    if (!GetRtpHeaderLen(packet, size, &header_len) || header_len > size) {
        VX_LOG(LS_ERROR) << "failed in GetRtpHeaderLen";
        return false;
    }
    const unsigned int payload_size = size - header_len;
    std::vector<uint8_t> out(payload_size);
    unsigned int out_size = payload_size;
    if (e2ee_message_handler_ == nullptr ||
        !e2ee_message_handler_->ProcessInboundMessage(packet + header_len, payload_size, out.data(), &out_size) ||
        out_size > payload_size) {
        VX_LOG(LS_VERBOSE) << "failed in e2ee_message_handler_->ProcessInboundMessage";
        return false;
    }
    if (out_size > 0) std::memcpy(packet + header_len, out.data(), out_size);
    size = header_len + out_size;
    if (packet_recorder_ && packet_recorder_->IsRtpRtcpRecording()) packet_recorder_->OnRtpPacket(packet, size);
    CustomRtpAttribute attribute{};
    if (!UncustomizeRTPPacket(packet, size, &attribute)) {
        VX_LOG(LS_ERROR) << "failed in UncustomizeRTPPacket";
        return false;
    }
    if (!rtp_receiver_->OnRtpPacket(packet, size, attribute)) {
        VX_LOG(LS_ERROR) << "failed in rtp_receiver_->ProcessRtpPacket";
        return false;
    }
    return true;
}

bool NetworkTransportChannel::SendSctpMsg(const uint8_t* message, unsigned int size) {
    int line = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!stun_ports_.empty()) line = static_cast<int>(stun_ports_.size()) - 1;
    }
    if (line != 0 && !IsViceConnectAvailable(line)) line = 0;
    return SendSctpMsg(message, size, line);
}

bool NetworkTransportChannel::SendSctpMsg(const uint8_t* message, unsigned int size, int line) {
    vx_utility::RawBuffer packet;
    packet.EnsureCapacityWithHeadroom(kSctpPacketCapacity, false);
    if (!EncodeSctpDataMessage(message, size, sctp_tsn_.fetch_add(1), packet)) return false;
    bool timed_out = false;
    if (!SendSCTPData(packet.data, packet.size, kSctpSendTimeoutMs, timed_out, line)) {
        VX_LOG(LS_ERROR) << "failed in channel_->SendSCTPData";
        return false;
    }
    if (timed_out) {
        VX_LOG(LS_ERROR) << "timeout for sctp data";
        return false;
    }
    return true;
}

bool NetworkTransportChannel::SendSCTPData(const uint8_t* data, unsigned int size, unsigned int timeout_ms,
                                           bool& timed_out, int line) {
    if (!inited_) {
        VX_LOG(LS_ERROR) << "not init";
        return false;
    }
    if (GetState() != ChannelState_Connected) {
        VX_LOG(LS_ERROR) << "connection is not ready";
        return false;
    }
    vx_utility::RawBuffer buffer;
    buffer.EnsureCapacityWithHeadroom(kSctpSendCapacity, false);
    if (data == nullptr || !buffer.SetData(data, size)) {
        VX_LOG(LS_ERROR) << "failed in Encrypt";
        return false;
    }
    uint32_t length = buffer.size;
    if (!Encrypt(buffer.data, length, buffer.capacity)) {
        VX_LOG(LS_ERROR) << "failed in Encrypt";
        return false;
    }
    if (!SendToNetwork(buffer.data, length, line, timeout_ms, timed_out)) {
        VX_LOG(LS_ERROR) << "failed in SendToNetwork";
        return false;
    }
    if (transport_observer_) transport_observer_->OnSendDtlsPacket(length, line);
    return true;
}

bool NetworkTransportChannel::SendToNetwork(const uint8_t* data, unsigned int size, int line,
                                            unsigned int timeout_ms, bool& timed_out) {
    PortRef port = ReadyPortAt(line);
    if (!port) return false;
    vx_utility::StopWatch watch;
    watch.Restart();
    if (!port->SendPacket(data, size, timeout_ms, timed_out)) {
        VX_LOG(LS_ERROR) << "failed in socket_->SendPacket";
        return false;
    }
    const int64_t duration = watch.TimeInMicroseconds();
    const int64_t reported = duration == 0 ? size : duration;
    if (line == 0) {
        if (timed_out) {
            upload_bitrate_estimator_.OnTimeOut(duration);
        } else {
            RestartTrafficWatch(port);
            upload_bitrate_estimator_.OnSendData(size, reported);
        }
    } else {
        if (timed_out) {
            upload_bitrate_estimator_.OnViceTimeOut(duration, static_cast<uint32_t>(line - 1));
        } else {
            RestartTrafficWatch(port);
            upload_bitrate_estimator_.OnViceSendData(size, reported, static_cast<uint32_t>(line - 1));
        }
    }
    return true;
}

uint64_t NetworkTransportChannel::ReportTcpInfo(const PortRef& port, int line) {
    TCP_INFO_DATA info{};
    if (!port->GetTcpInfo(info)) return kAckedUnknown;
    uint32_t sent = 0, retransmitted = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (static_cast<size_t>(line) >= last_tx_bytes_.size()) return info.tcpi_bytes_acked;
        const uint32_t tx = static_cast<uint32_t>(info.tcpi_txbytes);
        const uint32_t re = static_cast<uint32_t>(info.tcpi_txretransmitbytes);
        sent = tx > last_tx_bytes_[line] ? tx - last_tx_bytes_[line] : 0;
        retransmitted = re > last_retransmit_bytes_[line] ? re - last_retransmit_bytes_[line] : 0;
        last_tx_bytes_[line] = tx;
        last_retransmit_bytes_[line] = re;
    }
    if (transport_observer_)
        transport_observer_->OnLogTcpInfo(sent, retransmitted, static_cast<uint32_t>(info.tcpi_snd_sbbytes),
                                          static_cast<uint32_t>(info.tcpi_snd_cwnd),
                                          static_cast<uint32_t>(info.tcpi_rttcur) * 1000, line);
    return info.tcpi_bytes_acked;
}

bool NetworkTransportChannel::SendRTPData(const uint8_t* packet, unsigned int size,
                                          const CustomRtpAttribute& attribute, int line, unsigned int timeout_ms,
                                          bool& timed_out) {
    timed_out = false;
    if (!inited_) {
        VX_LOG(LS_ERROR) << "not init";
        return false;
    }
    if (GetState() != ChannelState_Connected) {
        VX_LOG(LS_ERROR) << "connection is not ready";
        return false;
    }
    if (line != 0 && !IsViceConnectAvailable(line)) {
        VX_LOGF(LS_ERROR, "%d port is not available", line);
        return false;
    }
    unsigned int header_len = 0;
    if (packet == nullptr || !GetRtpHeaderLen(packet, size, &header_len) || header_len > size) {
        VX_LOG(LS_ERROR) << "failed in GetRtpHeaderLen";
        return false;
    }
    const unsigned int payload_size = size - header_len;
    if (e2ee_message_handler_ == nullptr) {
        VX_LOG(LS_ERROR) << "failed in e2ee_message_handler_->ProcessOutboundMessage";
        return false;
    }
    unsigned int out_size = e2ee_message_handler_->OutboundBufferSize(payload_size);
    std::vector<uint8_t> buffer(header_len + out_size);
    std::memcpy(buffer.data(), packet, header_len);
    unsigned int capacity = out_size;
    if (!e2ee_message_handler_->ProcessOutboundMessage(packet + header_len, payload_size,
                                                       buffer.data() + header_len, &out_size) ||
        out_size > capacity) {
        // A failed protection is not a congested line: retrying cannot help.
        VX_LOG(LS_WARNING) << "failed in e2ee_message_handler_->ProcessOutboundMessage";
        return false;
    }
    // Exactly the bytes the protection produced.
    const unsigned int length = header_len + out_size;

    PortRef port = ReadyPortAt(line);
    if (!port) return false;
    int pending = 0;
    port->GetSocketSendBufferFullness(&pending);
    {
        std::lock_guard<std::mutex> lock(log_watch_mutex_);
        if (pending_log_watch_.TimeInMilliseconds() > kPendingLogPeriodMs) {
            VX_LOG(LS_INFO) << "current send buffer pending size = " << pending;
            pending_log_watch_.Restart();
        }
    }
    if (pending > SendBufferLimit()) {
        {
            std::lock_guard<std::mutex> lock(log_watch_mutex_);
            if (buffer_full_log_watch_.TimeInMilliseconds() > kBufferFullLogPeriodMs) {
                VX_LOG(LS_WARNING) << "send buffer too full " << pending;
                buffer_full_log_watch_.Restart();
            }
        }
        vx_utility::Thread::Sleep(timeout_ms);
        timed_out = true;
        return true;
    }
    port = ReadyPortAt(line);
    if (!port) return false;
    const uint64_t acked = ReportTcpInfo(port, line);
    if (!CustomizeRTPPacket(buffer.data(), length, attribute)) {
        VX_LOG(LS_ERROR) << "failed in CustomizeRTPPacket";
        return false;
    }
    const bool encrypted = attribute.Has(CustomRtpAttribute::kEncrypted);
    if (encrypted && !EncyrptCustomRtpPacket(buffer.data(), length, aes_key_)) {
        VX_LOG(LS_ERROR) << "failed in EncyrptCustomRtpPacket";
        return false;
    }
    if (!SendToNetwork(buffer.data(), length, line, timeout_ms / 2, timed_out)) {
        VX_LOG(LS_ERROR) << "failed in SendToNetwork";
        return false;
    }
    if (!timed_out) {
        if (transport_observer_) transport_observer_->OnSendRtpPacket(length, line);
        if (packet_recorder_ && packet_recorder_->IsRtpRtcpRecording()) {
            if (encrypted && !DecyrptCustomRtpPacket(buffer.data(), length, aes_key_))
                VX_LOG(LS_WARNING) << "failed in DecyrptCustomRtpPacket";
            // The recorder keeps the packet as it was given, with its header word.
            std::vector<uint8_t> recorded(buffer.begin(), buffer.begin() + header_len);
            recorded.insert(recorded.end(), packet + header_len, packet + size);
            packet_recorder_->OnRtpPacket(recorded.data(), size);
        }
        // Only once the peer has acknowledged bytes since the check began:
        // a dead line takes sends into its socket buffer all the same.
        if (line == 0 && channel_observer_ && acked > ping_acked_mark_.load() && ping_pong_check_.exchange(false))
            channel_observer_->OnSendSData();
    }
    return true;
}

}  // namespace vxrtc
