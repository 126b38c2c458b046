#include "vxrtc/network/sctp/relay_server_message_handler.h"

#include <algorithm>
#include <vector>

#include "vx_utility/byte_buffer.h"
#include "vx_utility/logging.h"
#include "vxrtc/network/transport_channel.h"

namespace vxrtc {

const char kPingMsgString[5] = {'P', 'I', 'N', 'G', '\0'};

namespace {

using vx_utility::ByteBufferReader;
using vx_utility::ByteBufferWriter;

constexpr uint32_t kMsgUserMap = 45;
constexpr uint32_t kMsgAudioUserMap = 84;
constexpr uint32_t kMsgPing = 105;
constexpr uint32_t kMsgPingReply = 106;
constexpr uint32_t kMsgUploadQos = 110;
constexpr uint32_t kMsgUserMap2 = 118;
constexpr uint32_t kMsgGenAnchorSignal = 177;
constexpr uint32_t kMsgQualityConfig = 179;
constexpr uint32_t kMsgNetworkQualityLevel = 191;
constexpr uint32_t kMsgClientPing = 209;
constexpr uint32_t kMsgPong = 210;
constexpr uint32_t kMsgUI = 217;
constexpr uint32_t kMsgUserMsg = 233;
constexpr uint32_t kMsgFwdUserMsg = 234;
constexpr uint32_t kMsgQualityConfig2 = 263;
constexpr uint32_t kMsgSwitchWebcamRes = 264;
constexpr uint32_t kMsgSwitchWebcamSizeAck = 265;
constexpr uint32_t kMsgCurrentQosIndex = 266;
constexpr uint32_t kMsgSetMaxPacketSize = 267;
constexpr uint32_t kMsgCurrentWebcamSize = 268;
constexpr uint32_t kMsgDowngradeNotify = 270;
constexpr uint32_t kMsgAudioUploadConfig = 285;
constexpr uint32_t kMsgAssistantLineAck = 301;
constexpr uint32_t kMsgMaxAssistantLines = 302;
constexpr uint32_t kMsgTCPAlive = 321;
constexpr uint32_t kMsgTCPAliveReply = 322;
constexpr uint32_t kMsgTCPAliveAck = 324;
constexpr uint32_t kMsgRtpRecvStatus = 334;
constexpr uint32_t kMsgLogUploadConfig = 356;
constexpr uint32_t kMsgToSLog = 357;
constexpr uint32_t kMsgPinVideoList = 362;
constexpr uint32_t kMsgPinUserAck2 = 363;
constexpr uint32_t kMsgRemoteVideoSize = 364;

const QosConfigSetting kDefaultQualityConfig = {400, 400, 24, 24, 640, 360, 2, 1200, 24, 0, 1280, 720, 3, 32, 32, 1400};

bool ReadField(ByteBufferReader& reader, uint32_t* value, const char* failure) {
    if (reader.ReadUInt32(value)) return true;
    VX_LOG(LS_ERROR) << failure;
    return false;
}

bool ReadNamed(ByteBufferReader& reader, uint32_t* value, const char* name) {
    if (reader.ReadUInt32(value)) return true;
    VX_LOG(LS_ERROR) << "failed to get " << name;
    return false;
}

void WarnRemaining(const ByteBufferReader& reader) {
    if (reader.Length() > 0) VX_LOGF(LS_WARNING, "the message is not valid, remain size = %u", reader.Length());
}

}  // namespace

RelayServerMessageHandler::RelayServerMessageHandler() { stop_watch_.Restart(); }

RelayServerMessageHandler::~RelayServerMessageHandler() { Finalize(); }

bool RelayServerMessageHandler::Initialize(TransportChannel* channel, RelayServerMessageHandlerObserver* observer,
                                           E2EEMessageHandler* e2ee_message_handler) {
    Finalize();
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        channel_ = channel;
        observer_ = observer;
        e2ee_message_handler_ = e2ee_message_handler;
    }
    stop_watch_.Restart();
    inited_ = true;
    return true;
}

bool RelayServerMessageHandler::Finalize() {
    inited_ = false;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        channel_ = nullptr;
        observer_ = nullptr;
        e2ee_message_handler_ = nullptr;
    }
    data_channel_ready_ = 0;
    return true;
}

bool RelayServerMessageHandler::SendDataTo(const uint8_t* data, unsigned int size, const int* line) {
    if (!inited_) {
        VX_LOG(LS_ERROR) << "non-inited";
        return false;
    }
    if (channel_ == nullptr) {
        VX_LOG(LS_ERROR) << "channel_ is nullptr";
        return false;
    }
    const std::vector<uint8_t> copy(data, data + size);
    const bool sent = line ? channel_->SendSctpMsg(copy.data(), size, *line) : channel_->SendSctpMsg(copy.data(), size);
    if (!sent) {
        VX_LOG(LS_ERROR) << "failed in channel_->EncodeSCTPMsg";
        return false;
    }
    return true;
}

bool RelayServerMessageHandler::SendData(const uint8_t* data, unsigned int size) {
    return SendDataTo(data, size, nullptr);
}

bool RelayServerMessageHandler::SendData(const uint8_t* data, unsigned int size, int line) {
    return SendDataTo(data, size, &line);
}

bool RelayServerMessageHandler::SendFinished(const ByteBufferWriter& writer, const int* line) {
    if (!SendDataTo(reinterpret_cast<const uint8_t*>(writer.Data()), writer.Length(), line))
        VX_LOG(LS_WARNING) << "failed in SendData";
    return true;
}

#define VX_REQUIRE_INITED()                        \
    do {                                           \
        if (!inited_) {                            \
            VX_LOG(LS_ERROR) << "non-inited";      \
            return false;                          \
        }                                          \
    } while (0)

bool RelayServerMessageHandler::SendNetworkQualityLevel(bool flag) {
    VX_REQUIRE_INITED();
    elapsed_ms_ += static_cast<uint32_t>(stop_watch_.TimeInMilliseconds());
    stop_watch_.Restart();
    ByteBufferWriter writer;
    writer.WriteUInt32(kMsgNetworkQualityLevel);
    writer.WriteUInt32(elapsed_ms_);
    writer.WriteUInt8(flag ? 1 : 0);
    return SendFinished(writer);
}

namespace {

void WritePing(ByteBufferWriter& writer) {
    writer.WriteUInt32(kMsgClientPing);
    writer.WriteUInt32(sizeof kPingMsgString);
    writer.WriteBytes(kPingMsgString, sizeof kPingMsgString);
}

}  // namespace

bool RelayServerMessageHandler::SendPingMsg() {
    VX_REQUIRE_INITED();
    ByteBufferWriter writer;
    WritePing(writer);
    return SendFinished(writer);
}

bool RelayServerMessageHandler::SendPingMsg(int line) {
    VX_REQUIRE_INITED();
    ByteBufferWriter writer;
    WritePing(writer);
    return SendFinished(writer, &line);
}

bool RelayServerMessageHandler::SendUIMsg(unsigned int code) {
    VX_REQUIRE_INITED();
    ByteBufferWriter writer;
    writer.WriteUInt32(kMsgUI);
    writer.WriteUInt32(code);
    return SendFinished(writer);
}

bool RelayServerMessageHandler::SendUserMsg(unsigned int to_user_id, const uint8_t* data, unsigned int size) {
    VX_REQUIRE_INITED();
    ByteBufferWriter writer;
    writer.WriteUInt32(kMsgUserMsg);
    writer.WriteUInt32(to_user_id);
    if (e2ee_message_handler_ == nullptr || (data == nullptr && size > 0)) {
        VX_LOG(LS_ERROR) << "failed in e2ee_message_handler_->ProcessOutboundMessage";
        return false;
    }
    unsigned int n = e2ee_message_handler_->OutboundBufferSize(size);
    std::vector<uint8_t> out(n);
    if (!e2ee_message_handler_->ProcessOutboundMessage(data, size, out.data(), &n) || n > out.size()) {
        VX_LOG(LS_ERROR) << "failed in e2ee_message_handler_->ProcessOutboundMessage";
        return false;
    }
    writer.WriteUInt32(n);
    writer.WriteBytes(reinterpret_cast<const char*>(out.data()), n);
    return SendFinished(writer);
}

bool RelayServerMessageHandler::SendSwitchWebcamSizeAck(unsigned int width, unsigned int height) {
    VX_LOG(LS_INFO) << "SendSwitchWebcamSizeAck in";
    VX_REQUIRE_INITED();
    ByteBufferWriter writer;
    writer.WriteUInt32(kMsgSwitchWebcamSizeAck);
    writer.WriteUInt32(width);
    writer.WriteUInt32(height);
    return SendFinished(writer);
}

bool RelayServerMessageHandler::SendCurrentQosIndex(const unsigned int& qvi, const unsigned int& qdi,
                                                    const unsigned int& qai, const unsigned int& qai_loopback) {
    VX_REQUIRE_INITED();
    if (qvi == last_qvi_ && qdi == last_qdi_) return true;
    last_qvi_ = qvi;
    last_qdi_ = qdi;
    ByteBufferWriter writer;
    writer.WriteUInt32(kMsgCurrentQosIndex);
    writer.WriteUInt32(qvi);
    writer.WriteUInt32(qai);
    writer.WriteUInt32(qdi);
    writer.WriteUInt32(qvi);
    writer.WriteUInt32(qai_loopback);
    return SendFinished(writer);
}

bool RelayServerMessageHandler::SendCurrentWebcamSize(unsigned int width, unsigned int height, bool) {
    VX_REQUIRE_INITED();
    ByteBufferWriter writer;
    writer.WriteUInt32(kMsgCurrentWebcamSize);
    writer.WriteUInt32(width);
    writer.WriteUInt32(height);
    return SendFinished(writer);
}

bool RelayServerMessageHandler::SendToSLog(const std::string& text) {
    VX_REQUIRE_INITED();
    ByteBufferWriter writer;
    writer.WriteUInt32(kMsgToSLog);
    writer.WriteUInt32(static_cast<uint32_t>(text.size()));
    writer.WriteBytes(text.data(), static_cast<uint32_t>(text.size()));
    return SendFinished(writer);
}

bool RelayServerMessageHandler::SendPinVideoList(const unsigned int& request_id,
                                                 const std::vector<unsigned int>& user_ids) {
    VX_LOG(LS_INFO) << "SendPinVideoList in";
    VX_REQUIRE_INITED();
    ByteBufferWriter writer;
    writer.WriteUInt32(kMsgPinVideoList);
    writer.WriteUInt32(request_id);
    writer.WriteUInt32(static_cast<uint32_t>(user_ids.size()));
    for (unsigned int id : user_ids) writer.WriteUInt32(id);
    return SendFinished(writer);
}

bool RelayServerMessageHandler::SendRemoteVideoSize(const unsigned int& width, const unsigned int& height) {
    VX_LOG(LS_INFO) << "SendRemoteVideoSize in";
    VX_REQUIRE_INITED();
    ByteBufferWriter writer;
    writer.WriteUInt32(kMsgRemoteVideoSize);
    writer.WriteUInt32(width);
    writer.WriteUInt32(height);
    return SendFinished(writer);
}

bool RelayServerMessageHandler::OnSctpData(const uint8_t* data, uint32_t size, int line) {
    if (!inited_) {
        VX_LOG(LS_ERROR) << "non-inited";
        return false;
    }
    OnSctpMessage(data, size, line);
    return true;
}

bool RelayServerMessageHandler::OnReadyToSendData() {
    VX_REQUIRE_INITED();
    VX_LOG(LS_INFO) << "in";
    if (data_channel_ready_ == 0) {
        data_channel_ready_ = 1;
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (observer_) observer_->OnDataChannelStateChanaged(DATACHANNEL_CONNECTED);
    }
    return true;
}

bool RelayServerMessageHandler::OnStreamClosedRemotely(int stream_id) {
    VX_REQUIRE_INITED();
    VX_LOG(LS_INFO) << "stream_id = " << stream_id;
    return true;
}

bool RelayServerMessageHandler::OnSctpMessage(const uint8_t* data, unsigned int size, int line) {
    VX_REQUIRE_INITED();
    ByteBufferReader reader(reinterpret_cast<const char*>(data), data ? size : 0);
    uint32_t id = 0;
    if (!reader.ReadUInt32(&id)) {
        VX_LOG(LS_ERROR) << "failed to get message_id";
        return false;
    }
    // A handler's false is reported with the entry's failure line.
    auto run = [](bool ok, const char* failure) {
        if (!ok) VX_LOG(LS_ERROR) << failure;
        return ok;
    };
    switch (id) {
        case kMsgUserMap:
            VX_LOG(LS_WARNING) << "S_C_UserMap is deprecated";
            return true;
        case kMsgAudioUserMap:
            VX_LOG(LS_INFO) << "S_C_AudioUserMap_message_id";
            return run(HandleAudioUserMapMessage(reader), "failed in HandleAudioUserMapMessage");
        case kMsgPing:
            VX_LOG(LS_INFO) << "S_C_Ping_message_id";
            return run(HandlePingMessage(reader, line), "failed in HandlePingMessage");
        case kMsgUploadQos:
            VX_LOG(LS_INFO) << "S_C_UpdateUploadQoS";
            return run(HandleUploadQosMessage(reader), "failed in HandleUploadQosMessage");
        case kMsgUserMap2:
            VX_LOG(LS_INFO_FORCED) << "S_C_UserMap2";
            return run(HandleUserMapMessage(reader), "failed in HandleUserMapMessage");
        case kMsgGenAnchorSignal:
            VX_LOG(LS_INFO) << "S_C_GenAnchorSignal";
            return run(HandleGenAnchorSignal(reader), "failed in HandleGenAnchorSignal");
        case kMsgQualityConfig:
            VX_LOG(LS_INFO) << "S_C_QualityConfig";
            return run(HandleQualityConfig(reader), "failed in HandleQualityConfig");
        case kMsgPong:
            VX_LOG(LS_INFO) << "S_C_Pong_message_id";
            return run(HandlePongMessage(reader), "failed in HandlePongMessage");
        case kMsgFwdUserMsg:
            return run(HandleRecvFwdMessage(reader), "failed in HandleRecvFwdMessage(reader)");
        case kMsgQualityConfig2:
            VX_LOG(LS_INFO) << "S_C_QualityConfig2";
            return run(HandleQualityConfig2(reader), "failed in HandleQualityConfig2");
        case kMsgSwitchWebcamRes:
            VX_LOG(LS_INFO) << "S_C_SwitchWebcamResolution";
            return run(HandleSwitchWebcamRes(reader), "failed in HandleSwitchWebcamRes");
        case kMsgSetMaxPacketSize:
            VX_LOG(LS_INFO) << "S_C_SetMaxPacketSize";
            return run(HandlePacketSizeChanges(reader), "failed in HandlePacketSizeChanges");
        case kMsgDowngradeNotify:
            VX_LOG(LS_INFO) << "S_C_DowngradeVideoQualityNotify";
            return run(HandleDowngradeVideoQualityNotify(reader),
                       "failed in HandleDowngradeVideoQualityNotify");
        case kMsgAudioUploadConfig:
            VX_LOG(LS_INFO) << "S_C_AudioUploadConfig";
            return run(HandleAudioUploadConfig(reader), "failed in S_C_AudioUploadConfig");
        case kMsgAssistantLineAck:
            VX_LOG(LS_INFO) << "S_C_AssistantLineReconnectAck2";
            return run(HandleAssistantLineReconnectAck(reader), "failed in S_C_AssistantLineReconnectAck2");
        case kMsgMaxAssistantLines:
            VX_LOG(LS_INFO) << "S_C_MaxAssistantLines";
            return run(HandleMaxAssistantLines(reader), "failed in S_C_MaxAssistantLines");
        case kMsgTCPAlive:
            VX_LOG(LS_INFO) << "S_C_TCPAlive";
            HandleTCPAlive(reader, line);
            return true;
        case kMsgTCPAliveAck:
            VX_LOG(LS_INFO) << "S_C_TCPAliveAck";
            return true;
        case kMsgRtpRecvStatus:
            return run(HandleRtpRecvStatus(reader), "failed in S_C_RtpRecvStatus");
        case kMsgLogUploadConfig:
            VX_LOG(LS_INFO) << "S_C_LogUploadConfig";
            return run(HandleLogUploadConfig(reader), "failed in S_C_LogUploadConfig");
        case kMsgPinUserAck2:
            VX_LOG(LS_INFO) << "S_C_PinUserAck2";
            return run(HandlePinVideoResult(reader), "failed in S_C_PinUserAck2");
        default:
            VX_LOGF(LS_WARNING, "unexpected id = %u", id);
            return false;
    }
}

bool RelayServerMessageHandler::ObserverReady() {
    if (observer_ == nullptr) {
        VX_LOG(LS_ERROR) << "observer_ is nullptr";
        return false;
    }
    return true;
}

bool RelayServerMessageHandler::HandleAudioUserMapMessage(ByteBufferReader& reader) {
    VX_LOG(LS_INFO) << "In";
    uint32_t count = 0;
    if (!ReadField(reader, &count, "failed in parser.ReadInt")) return false;
    if (count == 0) {
        VX_LOG(LS_ERROR) << "stream_count is 0.";
        return false;
    }
    std::vector<unsigned int> ids;
    // Never reserve beyond what the bytes left can hold.
    ids.reserve(std::min<uint32_t>(count, reader.Length() / 4));
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t id = 0;
        if (!reader.ReadUInt32(&id)) {
            VX_LOGF(LS_ERROR, "failed to get user_id, i = %u", i);
            return false;
        }
        ids.push_back(id);
    }
    WarnRemaining(reader);
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!ObserverReady()) return false;
    observer_->OnAudioUserMapChanged(ids.data(), count);
    return true;
}

void RelayServerMessageHandler::Reply(uint32_t reply_id, ByteBufferReader& reader, int line) {
    ByteBufferWriter writer;
    writer.WriteUInt32(reply_id);
    writer.WriteBytes(reader.Data(), reader.Length());
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!SendData(reinterpret_cast<const uint8_t*>(writer.Data()), writer.Length(), line))
        VX_LOG(LS_WARNING) << "failed in SendData";
}

bool RelayServerMessageHandler::HandlePingMessage(ByteBufferReader& reader, int line) {
    VX_LOG(LS_INFO) << "In";
    Reply(kMsgPingReply, reader, line);
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!ObserverReady()) return false;
    observer_->OnHeartBeat();
    return true;
}

bool RelayServerMessageHandler::HandleTCPAlive(ByteBufferReader& reader, int line) {
    VX_LOG(LS_INFO) << "In, idx = " << line;
    Reply(kMsgTCPAliveReply, reader, line);
    return true;
}

bool RelayServerMessageHandler::HandleUploadQosMessage(ByteBufferReader& reader) {
    VX_LOG(LS_INFO) << "In";
    QosIndexSetting setting{600, 600, 600, 600, 600};
    if (!ReadField(reader, &setting.qvi, "failed to get qvi") || !ReadField(reader, &setting.qai, "failed to get qai") ||
        !ReadField(reader, &setting.qdi, "failed to get qdi") ||
        !ReadField(reader, &setting.qvi_v, "failed to get qvi_v") ||
        !ReadField(reader, &setting.qai_loopback, "failed to get qai_loopback"))
        return false;
    WarnRemaining(reader);
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!ObserverReady()) return false;
    observer_->OnUploadQosChanged(setting);
    return true;
}

bool RelayServerMessageHandler::HandleUserMapMessage(ByteBufferReader& reader) {
    uint32_t count = 0;
    if (!ReadField(reader, &count, "failed to get stream count")) return false;
    if (count == 0) {
        VX_LOG(LS_ERROR) << "stream_count is 0.";
        return false;
    }
    std::vector<unsigned int> ids;
    std::vector<StreamMediaType> types;
    const uint32_t room = std::min<uint32_t>(count, reader.Length() / 8);
    ids.reserve(room);
    types.reserve(room);
    bool low_bandwidth = false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t id = 0, stream_type = 0;
        if (!reader.ReadUInt32(&id)) {
            VX_LOGF(LS_ERROR, "failed to get user_id for i = %d", static_cast<int>(i));
            return false;
        }
        if (!reader.ReadUInt32(&stream_type)) {
            VX_LOGF(LS_ERROR, "failed to get stream_type for i = %d", static_cast<int>(i));
            return false;
        }
        StreamMediaType type = kMediaTypeNoVideo;
        if (stream_type & 1)
            type = kMediaTypeDesktopVideo;
        else if (stream_type & 2)
            type = kMediaTypeCameraVideo;
        if (i == 0 && (stream_type & 4)) low_bandwidth = true;
        VX_LOG(LS_INFO_FORCED) << "index = " << i << ", user_id = " << id << ", stream_type = " << stream_type
                               << ", type = " << static_cast<uint32_t>(type);
        ids.push_back(id);
        types.push_back(type);
    }
    WarnRemaining(reader);
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (channel_ == nullptr) {
        VX_LOG(LS_ERROR) << "channel_ is nullptr";
        return false;
    }
    if (!ObserverReady()) return false;
    channel_->OnVideoUserMapChanged(ids.data(), types.data(), count);
    observer_->OnVideoUserMapChanged(ids.data(), types.data(), count, low_bandwidth);
    return true;
}

bool RelayServerMessageHandler::HandleGenAnchorSignal(ByteBufferReader& reader) {
    uint32_t signal_type = 0;
    if (!ReadField(reader, &signal_type, "failed to get signal_type")) return false;
    VX_LOG(LS_INFO) << "signal_type = " << signal_type;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!ObserverReady()) return false;
    observer_->OnGenAnchorSignal((signal_type & 1) != 0, (signal_type & 2) != 0);
    return true;
}

bool RelayServerMessageHandler::HandleQualityConfig(ByteBufferReader& reader) {
    QosConfigSetting config = kDefaultQualityConfig;
    if (!ReadNamed(reader, &config.webcam_bitrate_kbps, "webcam_bitrate_kbps") ||
        !ReadNamed(reader, &config.microphone_bitrate, "microphone_bitrate") ||
        !ReadNamed(reader, &config.desktop_bitrate, "desktop_bitrate") ||
        !ReadNamed(reader, &config.webcam_bitrate_on_voice_active, "webcam_bitrate_on_voice_active") ||
        !ReadNamed(reader, &config.microphone_bitrate_on_voice_active, "microphone_bitrate_on_voice_active") ||
        !ReadNamed(reader, &config.webcam_framerate, "webcam_framerate") ||
        !ReadNamed(reader, &config.desktop_framerate, "desktop_framerate") ||
        !ReadNamed(reader, &config.webcam_framerate_on_voice_active, "webcam_framerate_on_voice_active") ||
        !ReadNamed(reader, &config.webcam_resolution_profile, "webcam_resolution_profile") ||
        !ReadNamed(reader, &config.desktop_resolution_profile, "desktop_resolution_profile"))
        return false;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!ObserverReady()) return false;
    observer_->OnUploadQosChanged(config, true, false);
    return true;
}

bool RelayServerMessageHandler::HandleQualityConfig2(ByteBufferReader& reader) {
    QosConfigSetting config = kDefaultQualityConfig;
    uint32_t is_enable = 0;
    if (!ReadNamed(reader, &is_enable, "is_enable") ||
        !ReadNamed(reader, &config.webcam_bitrate_kbps, "webcam_bitrate_kbps") ||
        !ReadNamed(reader, &config.webcam_framerate, "webcam_framerate") ||
        !ReadNamed(reader, &config.webcam_width, "webcam_width") ||
        !ReadNamed(reader, &config.webcam_height, "webcam_height") ||
        !ReadNamed(reader, &config.desktop_bitrate, "desktop_bitrate") ||
        !ReadNamed(reader, &config.desktop_framerate, "desktop_framerate") ||
        !ReadNamed(reader, &config.desktop_width, "desktop_width") ||
        !ReadNamed(reader, &config.desktop_height, "desktop_height") ||
        !ReadNamed(reader, &config.microphone_bitrate, "microphone_bitrate") ||
        !ReadField(reader, &config.packet_size, "failed to get packet size."))
        return false;
    config.webcam_bitrate_on_voice_active = config.webcam_bitrate_kbps;
    config.webcam_framerate_on_voice_active = config.webcam_framerate;
    config.microphone_bitrate_on_voice_active = config.microphone_bitrate;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!ObserverReady()) return false;
    observer_->OnUploadQosChanged(config, is_enable != 0, false);
    return true;
}

bool RelayServerMessageHandler::HandlePongMessage(ByteBufferReader& reader) {
    uint32_t n = 0;
    if (!ReadField(reader, &n, "failed to get msg_string_size")) return false;
    if (!reader.Consume(n)) {
        VX_LOG(LS_ERROR) << "failed to get msg_string";
        return false;
    }
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!ObserverReady()) return false;
    observer_->OnPongMsg();
    return true;
}

bool RelayServerMessageHandler::HandleRecvFwdMessage(ByteBufferReader& reader) {
    uint32_t from = 0, n = 0;
    if (!ReadField(reader, &from, "failed to get from_user_id") || !ReadField(reader, &n, "failed to get msg_size"))
        return false;
    if (n != reader.Length()) {
        VX_LOG(LS_ERROR) << "invalid size";
        return false;
    }
    std::vector<uint8_t> out(n);
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (e2ee_message_handler_ == nullptr) {
        VX_LOG(LS_ERROR) << "e2ee_message_handler_ is nullptr";
        return false;
    }
    if (!ObserverReady()) return false;
    unsigned int produced = n;
    if (!e2ee_message_handler_->ProcessInboundMessage(reinterpret_cast<const uint8_t*>(reader.Data()), n, out.data(),
                                                      &produced) ||
        produced > n) {
        VX_LOG(LS_ERROR) << "failed in e2ee_message_handler_->ProcessInboundMessage";
        return false;
    }
    observer_->OnUserMsg(from, out.data(), produced);
    return true;
}

bool RelayServerMessageHandler::HandleSwitchWebcamRes(ByteBufferReader& reader) {
    uint32_t width = 0, height = 0;
    if (!ReadField(reader, &width, "failed to get width") || !ReadField(reader, &height, "failed to get height"))
        return false;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!ObserverReady()) return false;
    observer_->OnWebcamResolutionChanged(width, height);
    return true;
}

bool RelayServerMessageHandler::HandlePacketSizeChanges(ByteBufferReader& reader) {
    uint32_t packet_size = 0;
    if (!ReadField(reader, &packet_size, "failed to get packet size.")) return false;
    if (packet_size == 0) return true;
    QosConfigSetting config = kDefaultQualityConfig;
    config.packet_size = packet_size;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!ObserverReady()) return false;
    observer_->OnUploadQosChanged(config, false, true);
    return true;
}

bool RelayServerMessageHandler::HandleDowngradeVideoQualityNotify(ByteBufferReader& reader) {
    uint32_t reason = 0;
    if (!ReadField(reader, &reason, "failed to get reason")) return false;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!ObserverReady()) return false;
    observer_->OnDowngradeVideoQualityNotify(reason);
    return true;
}

bool RelayServerMessageHandler::HandleAudioUploadConfig(ByteBufferReader& reader) {
    uint32_t config = 0, drop_rate = 0;
    if (!ReadField(reader, &config, "failed to get config") || !ReadField(reader, &drop_rate, "failed to get drop_rate"))
        return false;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!ObserverReady()) return false;
    observer_->OnAudioUploadConfigChanged(config, drop_rate);
    return true;
}

bool RelayServerMessageHandler::HandleAssistantLineReconnectAck(ByteBufferReader& reader) {
    uint32_t line = 0, reason = 0;
    if (!ReadField(reader, &line, "failed to get line_id") || !ReadField(reader, &reason, "failed to get reason"))
        return false;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (channel_ == nullptr) {
        VX_LOG(LS_ERROR) << "channel_ is nullptr";
        return false;
    }
    channel_->ReceiveAssistantLineReconnectAck(static_cast<int>(line), static_cast<int>(reason));
    return true;
}

bool RelayServerMessageHandler::HandleMaxAssistantLines(ByteBufferReader& reader) {
    uint32_t max = 0;
    if (!ReadField(reader, &max, "failed to get max")) return false;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!ObserverReady()) return false;
    observer_->OnMaxAssistantLines(max);
    return true;
}

bool RelayServerMessageHandler::HandleRtpRecvStatus(ByteBufferReader& reader) {
    uint32_t count = 0;
    if (!ReadField(reader, &count, "failed to get counts")) return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t line_no = 0, ssrc = 0, ts = 0, sn = 0;
        if (!ReadField(reader, &line_no, "failed to get line no") || !ReadField(reader, &ssrc, "failed to get ssrc") ||
            !ReadField(reader, &ts, "failed to get ts") || !ReadField(reader, &sn, "failed to get sn"))
            return false;
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (!ObserverReady()) return false;
        observer_->OnRtpPacketAct(line_no, ssrc, ts, sn);
    }
    return true;
}

bool RelayServerMessageHandler::HandleLogUploadConfig(ByteBufferReader& reader) {
    uint32_t log_size = 0;
    if (!ReadField(reader, &log_size, "failed to get counts")) return false;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    VX_LOG(LS_INFO) << "log_size = " << log_size;
    if (observer_) observer_->OnLogUploadConfig(log_size);
    return true;
}

bool RelayServerMessageHandler::HandlePinVideoResult(ByteBufferReader& reader) {
    uint32_t request_id = 0, result = 0;
    if (!ReadField(reader, &request_id, "failed to get request_id") ||
        !ReadField(reader, &result, "failed to get result"))
        return false;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!ObserverReady()) return false;
    observer_->OnPinVideoResult(request_id, result);
    return true;
}

}  // namespace vxrtc
