#ifndef VXRTC_NETWORK_SCTP_RELAY_SERVER_MESSAGE_HANDLER_H_
#define VXRTC_NETWORK_SCTP_RELAY_SERVER_MESSAGE_HANDLER_H_

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "vx_utility/Clock.h"
#include "vxrtc/network/bandwidth_control/qos_setting_center.h"
#include "vxrtc/network/engine_services.h"
#include "vxrtc/network/sctp/sctp_receiver.h"

namespace vx_utility {
class ByteBufferReader;
class ByteBufferWriter;
}  // namespace vx_utility

namespace vxrtc {

class TransportChannel;

enum DATACHANNEL_STATE : int32_t { DATACHANNEL_CLOSED = 0, DATACHANNEL_CONNECTED = 1 };

// "PING" and its terminating zero, carried by the client's ping.
extern const char kPingMsgString[5];

// Implemented by the conductor; called on the transport's receiving thread
// with the handler's lock held. Results are ignored.
class RelayServerMessageHandlerObserver {
public:
    virtual ~RelayServerMessageHandlerObserver() {}
    virtual bool OnDataChannelStateChanaged(DATACHANNEL_STATE state) = 0;
    virtual bool OnAudioUserMapChanged(const unsigned int* user_ids, unsigned int count) = 0;
    virtual bool OnVideoUserMapChanged(const unsigned int* user_ids, const StreamMediaType* media_types,
                                       unsigned int count, bool low_bandwidth_indicator) = 0;
    virtual bool OnUploadQosChanged(const QosIndexSetting& setting) = 0;
    virtual bool OnGenAnchorSignal(bool gen_video, bool gen_audio) = 0;
    virtual bool OnHeartBeat() = 0;
    virtual bool OnUploadQosChanged(const QosConfigSetting& config_setting, const bool& is_enable,
                                    bool packet_size_only) = 0;
    virtual bool OnPongMsg() = 0;
    virtual bool OnUserMsg(unsigned int from_user_id, const uint8_t* data, unsigned int size) = 0;
    virtual bool OnWebcamResolutionChanged(unsigned int width, unsigned int height) = 0;
    virtual bool OnDowngradeVideoQualityNotify(unsigned int reason) = 0;
    virtual bool OnAudioUploadConfigChanged(unsigned int config, unsigned int drop_rate) = 0;
    virtual bool OnMaxAssistantLines(unsigned int max) = 0;
    virtual bool OnRtpPacketAct(unsigned int line_no, unsigned int ssrc, unsigned int ts, unsigned int sn) = 0;
    virtual bool OnLogUploadConfig(unsigned int log_size) = 0;
    virtual bool OnPinVideoResult(unsigned int request_id, unsigned int result) = 0;
};

// Codec of the relay control messages: writes the client's, decodes the
// server's into observer and channel calls.
class RelayServerMessageHandler : public SctpReceiver {
public:
    RelayServerMessageHandler();
    ~RelayServerMessageHandler() override;
    RelayServerMessageHandler(const RelayServerMessageHandler&) = delete;
    RelayServerMessageHandler& operator=(const RelayServerMessageHandler&) = delete;

    bool OnSctpData(const uint8_t* data, uint32_t size, int line) override;

    bool Initialize(TransportChannel* channel, RelayServerMessageHandlerObserver* observer,
                    E2EEMessageHandler* e2ee_message_handler);
    bool Finalize();

    bool SendNetworkQualityLevel(bool flag);
    bool SendPingMsg();
    // The ping on one line, for a check of that line.
    bool SendPingMsg(int line);
    bool SendUIMsg(unsigned int code);
    bool SendUserMsg(unsigned int to_user_id, const uint8_t* data, unsigned int size);
    bool SendSwitchWebcamSizeAck(unsigned int width, unsigned int height);
    bool SendCurrentQosIndex(const unsigned int& qvi, const unsigned int& qdi, const unsigned int& qai,
                             const unsigned int& qai_loopback);
    bool SendCurrentWebcamSize(unsigned int width, unsigned int height, bool);
    bool SendToSLog(const std::string& text);
    bool SendPinVideoList(const unsigned int& request_id, const std::vector<unsigned int>& user_ids);
    bool SendRemoteVideoSize(const unsigned int& width, const unsigned int& height);

    bool SendData(const uint8_t* data, unsigned int size);
    bool SendData(const uint8_t* data, unsigned int size, int line);

    bool OnSctpMessage(const uint8_t* data, unsigned int size, int line);
    bool OnReadyToSendData();
    bool OnStreamClosedRemotely(int stream_id);

private:
    // Sends a finished message; the false of a failed send is only logged.
    bool SendFinished(const vx_utility::ByteBufferWriter& writer, const int* line = nullptr);
    bool SendDataTo(const uint8_t* data, unsigned int size, const int* line);

    bool HandleAudioUserMapMessage(vx_utility::ByteBufferReader& reader);
    bool HandlePingMessage(vx_utility::ByteBufferReader& reader, int line);
    bool HandleUploadQosMessage(vx_utility::ByteBufferReader& reader);
    bool HandleUserMapMessage(vx_utility::ByteBufferReader& reader);
    bool HandleGenAnchorSignal(vx_utility::ByteBufferReader& reader);
    bool HandleQualityConfig(vx_utility::ByteBufferReader& reader);
    bool HandlePongMessage(vx_utility::ByteBufferReader& reader);
    bool HandleRecvFwdMessage(vx_utility::ByteBufferReader& reader);
    bool HandleQualityConfig2(vx_utility::ByteBufferReader& reader);
    bool HandleSwitchWebcamRes(vx_utility::ByteBufferReader& reader);
    bool HandlePacketSizeChanges(vx_utility::ByteBufferReader& reader);
    bool HandleDowngradeVideoQualityNotify(vx_utility::ByteBufferReader& reader);
    bool HandleAudioUploadConfig(vx_utility::ByteBufferReader& reader);
    bool HandleAssistantLineReconnectAck(vx_utility::ByteBufferReader& reader);
    bool HandleMaxAssistantLines(vx_utility::ByteBufferReader& reader);
    bool HandleTCPAlive(vx_utility::ByteBufferReader& reader, int line);
    bool HandleRtpRecvStatus(vx_utility::ByteBufferReader& reader);
    bool HandleLogUploadConfig(vx_utility::ByteBufferReader& reader);
    bool HandlePinVideoResult(vx_utility::ByteBufferReader& reader);
    // Answers a ping or keep-alive with reply_id and the rest of the message.
    void Reply(uint32_t reply_id, vx_utility::ByteBufferReader& reader, int line);
    bool ObserverReady();

    // Read on the transport's receiving thread, written on the conductor's.
    std::atomic<bool> inited_{false};
    TransportChannel* channel_ = nullptr;
    RelayServerMessageHandlerObserver* observer_ = nullptr;
    uint32_t data_channel_ready_ = 0;
    uint32_t elapsed_ms_ = 0;
    vx_utility::StopWatch stop_watch_;
    E2EEMessageHandler* e2ee_message_handler_ = nullptr;
    uint32_t last_qvi_ = 0;
    uint32_t last_qdi_ = 0;
    std::recursive_mutex mutex_;
};

}  // namespace vxrtc

#endif  // VXRTC_NETWORK_SCTP_RELAY_SERVER_MESSAGE_HANDLER_H_
