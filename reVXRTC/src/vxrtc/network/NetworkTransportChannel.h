#ifndef VXRTC_NETWORK_NETWORKTRANSPORTCHANNEL_H_
#define VXRTC_NETWORK_NETWORKTRANSPORTCHANNEL_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vx_utility/Clock.h"
#include "vx_utility/raw_buffer.h"
#include "vx_utility/thread.h"
#include "vxrtc/crypto/SRTPSession.h"
#include "vxrtc/network/PhysicalSocket.h"
#include "vxrtc/network/bandwidth_control/upload_bitrate_estimator.h"
#include "vxrtc/network/stun_port.h"
#include "vxrtc/network/transport_channel.h"

namespace vxrtc {

// The relay connection: the main line, assistant lines, the data channel and
// the RTP paths. One thread ("TransportChannel") connects, binds, receives
// and keeps the lines alive; the send paths run on their callers' threads.
// "TCPAlive" and its terminating zero, carried by the keep-alive.
extern const char kTCPAliveMsgString[9];

class NetworkTransportChannel : public TransportChannel, public vx_utility::Runnable {
public:
    static constexpr uint32_t kRecvBufferSize = 65536;
    static constexpr int64_t kHandshakeLimitMs = 20000;
    static constexpr int64_t kKeepAliveIntervalMs = 10000;
    static constexpr int64_t kReconnectStepMs = 100;
    static constexpr int64_t kReconnectAckWaitMs = 2000;
    static constexpr int64_t kAssistantConnectLimitMs = 10000;
    static constexpr uint32_t kSctpSendTimeoutMs = 10;
    static constexpr int kNoVideoSendLimit = 4096;
    static constexpr int kVideoSendLimit = 49152;
    static constexpr int kDesktopSendLimit = 98304;

    NetworkTransportChannel();
    ~NetworkTransportChannel() override;
    NetworkTransportChannel(const NetworkTransportChannel&) = delete;
    NetworkTransportChannel& operator=(const NetworkTransportChannel&) = delete;

    bool Initialize(TransportChannelObserver* channel_observer, TransportObserver* transport_observer,
                    RtpRtcpReceiver* rtp_receiver, SctpReceiver* sctp_receiver, NetworkPacketRecorder* recorder,
                    E2EEMessageHandler* e2ee_message_handler, std::string& local_username_out,
                    std::string& local_password_out, std::string& unused_out, char* proxy_host, char* proxy_user,
                    char* proxy_password, unsigned int proxy_port) override;
    bool ConnectToPeer(const RelayServerList& relay_servers, const std::string& remote_username,
                       const std::string& remote_password) override;
    bool WaitForPeer(const std::string& address, unsigned short port, const std::string& remote_username,
                     const std::string& remote_password) override;
    bool Finalize() override;
    bool SendSCTPData(const uint8_t* data, unsigned int size, unsigned int timeout_ms, bool& timed_out,
                      int line) override;
    bool SendRTPData(const uint8_t* packet, unsigned int size, const CustomRtpAttribute& attribute, int line,
                     unsigned int timeout_ms, bool& timed_out) override;
    ChannelState GetState() override { return state_.load(); }
    bool SetVideoMode(bool video, bool desktop) override;
    bool SendSctpMsg(const uint8_t* message, unsigned int size) override;
    bool SendSctpMsg(const uint8_t* message, unsigned int size, int line) override;
    bool OnVideoUserMapChanged(const unsigned int* ssrcs, const StreamMediaType* media_types,
                               unsigned int count) override;
    void ReceiveAssistantLineReconnectAck(int line, int reason) override;
    bool IsViceConnectAvailable(int line) override;
    void SetMaxAssistantLines(int lines) override;
    void GetSocketSendBufferFullness(int line, int& pending) override;
    void GetSocketUnsentBytes(int line, int& unsent) override;
    void PingPongCheck() override;

    void Run(vx_utility::Thread* thread) override;
    void Stop() override { stop_ = true; }

    // The send-buffer limit of the RTP path in the current mode.
    int SendBufferLimit() const;

private:
    using PortRef = std::shared_ptr<StunPort>;

    void SetProxyInfo(const char* host, unsigned int port, const char* user, const char* password);
    void FreeProxyInfo();
    void EnterStateAndNotify(ChannelState state);
    bool StartThread();
    bool EstablishStunPort(std::vector<PortRef>& candidates);
    bool DoStunHandshake(std::vector<PortRef>& candidates);
    bool SendSCTPAck();
    bool CreateSRTPSession();
    bool RecvingLoop();
    bool ReceiveAndProcessPacket(int line, bool* timed_out);
    bool ProcessRecvRtpRtcpPacket(uint8_t* packet, unsigned int size, int line);
    bool DecodeSCTP(uint8_t* packet, unsigned int size, int line);
    bool SetTcpBufferSize(int size);
    bool SendToNetwork(const uint8_t* data, unsigned int size, int line, unsigned int timeout_ms, bool& timed_out);
    // Reports the line's TCP figures; returns the bytes its peer has
    // acknowledged, kAckedUnknown when the kernel gives no figures.
    static constexpr uint64_t kAckedUnknown = ~uint64_t{0};
    uint64_t ReportTcpInfo(const PortRef& port, int line);
    PortRef PortAt(int line, const char* missing_port_text);
    // The line's port, or none for a line out of range, without a log line.
    PortRef PortOfLine(int line);
    PortRef ReadyPortAt(int line);
    // The traffic watch is restarted by the senders' threads: both under mutex_.
    void RestartTrafficWatch(const PortRef& port);
    int64_t TrafficIdleMs(const PortRef& port);

    bool DoConnectViceStunPort(int line, const PortRef& port);
    bool SendAssistantLineReconnect(int line);
    bool PrepareSecondaryStunPort(int line, const PortRef& port);
    bool SendTCPAlive(int line);

    std::atomic<bool> inited_{false};
    std::atomic<bool> stop_{false};
    vx_utility::Thread network_thread_;
    std::unique_ptr<PhysicalSocket> server_socket_;
    std::vector<PortRef> stun_ports_;
    std::vector<uint32_t> last_tx_bytes_;
    std::vector<uint32_t> last_retransmit_bytes_;
    std::unique_ptr<SrtpSession> send_srtp_session_;
    std::unique_ptr<SrtpSession> recv_srtp_session_;
    TransportChannelObserver* channel_observer_ = nullptr;
    TransportObserver* transport_observer_ = nullptr;
    RtpRtcpReceiver* rtp_receiver_ = nullptr;
    SctpReceiver* sctp_receiver_ = nullptr;
    E2EEMessageHandler* e2ee_message_handler_ = nullptr;
    UploadBitrateEstimator upload_bitrate_estimator_;
    std::atomic<ChannelState> state_{ChannelState_Close};
    std::mutex mutex_;
    NetworkPacketRecorder* packet_recorder_ = nullptr;
    bool is_server_mode_ = false;
    RelayServerList relay_servers_;
    uint16_t listen_port_ = 0;
    // Holds any frame a 2-byte length allows.
    std::vector<uint8_t> recv_buffer_;
    vx_utility::RawBuffer aes_key_;
    std::atomic<bool> video_mode_{false};
    std::atomic<bool> desktop_mode_{false};
    std::string local_username_;
    std::string local_password_;
    std::string remote_username_;
    std::string remote_password_;
    std::mutex log_watch_mutex_;
    vx_utility::StopWatch buffer_full_log_watch_;
    vx_utility::StopWatch pending_log_watch_;
    char* proxy_host_ = nullptr;
    char* proxy_user_ = nullptr;
    char* proxy_password_ = nullptr;
    unsigned int proxy_port_ = 0;
    std::atomic<uint32_t> sctp_tsn_{1};
    std::atomic<bool> ping_pong_check_{false};
    // Bytes line 0's peer had acknowledged when the check was armed: a send
    // the kernel only buffers says nothing of a line dead on the way, bytes
    // acknowledged since do.
    std::atomic<uint64_t> ping_acked_mark_{0};
};

}  // namespace vxrtc

#endif  // VXRTC_NETWORK_NETWORKTRANSPORTCHANNEL_H_
