#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "vx_utility/tests/buffer_log_capture.h"
#include "vxrtc/network/sctp/relay_server_message_handler.h"
#include "vxrtc/network/tests/engine_service_doubles.h"
#include "vxrtc/network/transport_channel.h"

namespace vxrtc {
namespace {

using vx_utility::LS_ERROR;
using vx_utility::LS_INFO;
using vx_utility::LS_WARNING;
using vx_utility::testing::BufferLogCapture;
using Bytes = std::vector<uint8_t>;

std::string Hex(const uint8_t* data, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[data[i] >> 4];
        s += digits[data[i] & 15];
    }
    return s;
}

// Every call into the observer or the channel, as one line of text.
struct CallLog {
    std::vector<std::string> calls;
    template <typename... T>
    void Add(const char* name, T... values) {
        std::ostringstream out;
        out << name;
        ((out << ' ' << values), ...);
        calls.push_back(out.str());
    }
};

class RecordingChannel : public test::StubTransportChannel {
public:
    explicit RecordingChannel(CallLog* log) : log_(log) {}
    bool SendSctpMsg(const uint8_t* message, unsigned int size) override {
        log_->Add("send", Hex(message, size));
        return accept;
    }
    bool SendSctpMsg(const uint8_t* message, unsigned int size, int line) override {
        log_->Add("send_on", line, Hex(message, size));
        return accept;
    }
    bool OnVideoUserMapChanged(const unsigned int* ssrcs, const StreamMediaType* types, unsigned int count) override {
        std::ostringstream out;
        for (unsigned i = 0; i < count; ++i) out << (i ? "," : "") << ssrcs[i] << ':' << types[i];
        log_->Add("channel_video_map", out.str());
        return true;
    }
    void ReceiveAssistantLineReconnectAck(int line, int reason) override { log_->Add("reconnect_ack", line, reason); }
    bool accept = true;

private:
    CallLog* log_;
};

class RecordingObserver : public RelayServerMessageHandlerObserver {
public:
    explicit RecordingObserver(CallLog* log) : log_(log) {}
    bool OnDataChannelStateChanaged(DATACHANNEL_STATE state) override { return Add("dc_state", state); }
    bool OnAudioUserMapChanged(const unsigned int* ids, unsigned int count) override {
        std::ostringstream out;
        for (unsigned i = 0; i < count; ++i) out << (i ? "," : "") << ids[i];
        return Add("audio_map", out.str());
    }
    bool OnVideoUserMapChanged(const unsigned int* ids, const StreamMediaType* types, unsigned int count,
                               bool low) override {
        std::ostringstream out;
        for (unsigned i = 0; i < count; ++i) out << (i ? "," : "") << ids[i] << ':' << types[i];
        return Add("video_map", out.str(), low);
    }
    bool OnUploadQosChanged(const QosIndexSetting& s) override {
        return Add("qos_index", s.qvi, s.qai, s.qdi, s.qvi_v, s.qai_loopback);
    }
    bool OnGenAnchorSignal(bool video, bool audio) override { return Add("anchor", video, audio); }
    bool OnHeartBeat() override { return Add("heartbeat"); }
    bool OnUploadQosChanged(const QosConfigSetting& c, const bool& enable, bool packet_size_only) override {
        const uint32_t* f = &c.webcam_bitrate_kbps;
        std::ostringstream out;
        for (int i = 0; i < 16; ++i) out << (i ? "," : "") << f[i];
        return Add("qos_config", out.str(), enable, packet_size_only);
    }
    bool OnPongMsg() override { return Add("pong"); }
    bool OnUserMsg(unsigned int from, const uint8_t* data, unsigned int size) override {
        return Add("user_msg", from, Hex(data, size));
    }
    bool OnWebcamResolutionChanged(unsigned int w, unsigned int h) override { return Add("webcam_res", w, h); }
    bool OnDowngradeVideoQualityNotify(unsigned int reason) override { return Add("downgrade", reason); }
    bool OnAudioUploadConfigChanged(unsigned int config, unsigned int drop) override {
        return Add("audio_config", config, drop);
    }
    bool OnMaxAssistantLines(unsigned int max) override { return Add("max_lines", max); }
    bool OnRtpPacketAct(unsigned int line, unsigned int ssrc, unsigned int ts, unsigned int sn) override {
        return Add("rtp_act", line, ssrc, ts, sn);
    }
    bool OnLogUploadConfig(unsigned int size) override { return Add("log_config", size); }
    bool OnPinVideoResult(unsigned int id, unsigned int result) override { return Add("pin_result", id, result); }

private:
    template <typename... T>
    bool Add(const char* name, T... values) {
        log_->Add(name, values...);
        return true;
    }
    CallLog* log_;
};

// A message from 32-bit words, then optional raw bytes.
Bytes W(std::initializer_list<uint32_t> words, Bytes tail = {}) {
    Bytes b;
    for (uint32_t w : words) {
        for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(w >> s));
    }
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

std::string HexOf(const Bytes& b) { return Hex(b.data(), b.size()); }

struct MessageCase {
    const char* name;
    Bytes message;
    bool result;
    std::vector<std::string> calls;
    const char* log;
    vx_utility::LoggingSeverity severity;
};

class RelayMessageTest : public ::testing::Test {
protected:
    RelayMessageTest() : channel_(&log_), observer_(&log_) { handler_.Initialize(&channel_, &observer_, &e2ee_); }
    CallLog log_;
    RecordingChannel channel_;
    RecordingObserver observer_;
    test::PlainE2EEMessageHandler e2ee_;
    RelayServerMessageHandler handler_;
};

TEST_F(RelayMessageTest, EveryServerMessageAndItsMalformedForms) {
    const Bytes twelve = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const MessageCase cases[] = {
        {"too short for an id", Bytes{0, 0, 1}, false, {}, "failed to get message_id", LS_ERROR},
        {"empty", Bytes{}, false, {}, "failed to get message_id", LS_ERROR},
        {"45 deprecated", W({45, 1, 2}), true, {}, "S_C_UserMap is deprecated", LS_WARNING},
        {"84 audio map", W({84, 2, 11, 22}), true, {"audio_map 11,22"}, "S_C_AudioUserMap_message_id", LS_INFO},
        {"84 trailing bytes warn", W({84, 1, 11, 99}), true, {"audio_map 11"},
         "the message is not valid, remain size = 4", LS_WARNING},
        {"84 count 0", W({84, 0}), false, {}, "stream_count is 0.", LS_ERROR},
        {"84 short of entries", W({84, 3, 11, 22}), false, {}, "failed to get user_id, i = 2", LS_ERROR},
        {"84 huge count", W({84, 0xFFFFFFFF, 1}), false, {}, "failed to get user_id, i = 1", LS_ERROR},
        {"84 no count", W({84}), false, {}, "failed in parser.ReadInt", LS_ERROR},
        {"105 ping answered on its line", W({105}, twelve), true,
         {"send_on 3 " + HexOf(W({106}, twelve)), "heartbeat"}, "S_C_Ping_message_id", LS_INFO},
        {"110 upload qos", W({110, 400, 300, 200, 500, 600}), true, {"qos_index 400 300 200 500 600"},
         "S_C_UpdateUploadQoS", LS_INFO},
        {"110 six fields", W({110, 400, 300, 200, 500, 600, 7}), true, {"qos_index 400 300 200 500 600"},
         "the message is not valid, remain size = 4", LS_WARNING},
        {"110 missing qai_loopback", W({110, 400, 300, 200, 500}), false, {}, "failed to get qai_loopback", LS_ERROR},
        {"110 missing qvi", W({110}), false, {}, "failed in HandleUploadQosMessage", LS_ERROR},
        {"118 types and low bandwidth", W({118, 5, 1, 5, 2, 4, 3, 0, 4, 2, 5, 3}), true,
         {"channel_video_map 1:3,2:4,3:4,4:2,5:3", "video_map 1:3,2:4,3:4,4:2,5:3 1"}, "S_C_UserMap2", vx_utility::LS_INFO_FORCED},
        {"118 bit 2 on a later entry only", W({118, 2, 1, 2, 2, 4}), true,
         {"channel_video_map 1:2,2:4", "video_map 1:2,2:4 0"}, "type = 4", vx_utility::LS_INFO_FORCED},
        {"118 count 0", W({118, 0}), false, {}, "stream_count is 0.", LS_ERROR},
        {"118 short of entries", W({118, 3, 1, 2, 2, 2}), false, {}, "failed to get user_id for i = 2", LS_ERROR},
        {"118 missing stream type", W({118, 1, 1}), false, {}, "failed to get stream_type for i = 0", LS_ERROR},
        {"118 no count", W({118}), false, {}, "failed to get stream count", LS_ERROR},
        {"177 anchor", W({177, 3}), true, {"anchor 1 1"}, "signal_type = 3", LS_INFO},
        {"177 anchor audio only", W({177, 2}), true, {"anchor 0 1"}, "S_C_GenAnchorSignal", LS_INFO},
        {"177 missing", W({177}), false, {}, "failed to get signal_type", LS_ERROR},
        {"179 quality config", W({179, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), true,
         {"qos_config 1,4,6,8,640,360,9,3,7,0,1280,720,10,2,5,1400 1 0"}, "S_C_QualityConfig", LS_INFO},
        {"179 missing last", W({179, 1, 2, 3, 4, 5, 6, 7, 8, 9}), false, {},
         "failed to get desktop_resolution_profile", LS_ERROR},
        {"210 pong", W({210, 5}, Bytes{'P', 'O', 'N', 'G', 0}), true, {"pong"}, "S_C_Pong_message_id", LS_INFO},
        {"210 declared size too large", W({210, 6}, Bytes{'P', 'O', 'N', 'G', 0}), false, {},
         "failed to get msg_string", LS_ERROR},
        {"210 no size", W({210}), false, {}, "failed to get msg_string_size", LS_ERROR},
        {"234 user message", W({234, 77, 3}, Bytes{9, 8, 7}), true, {"user_msg 77 090807"}, nullptr, LS_INFO},
        {"234 size one short", W({234, 77, 2}, Bytes{9, 8, 7}), false, {}, "invalid size", LS_ERROR},
        {"234 size one long", W({234, 77, 4}, Bytes{9, 8, 7}), false, {}, "failed in HandleRecvFwdMessage(reader)",
         LS_ERROR},
        {"234 missing size", W({234, 77}), false, {}, "failed to get msg_size", LS_ERROR},
        {"263 quality config 2", W({263, 0, 500, 15, 320, 180, 900, 10, 1920, 1080, 48, 1200}), true,
         {"qos_config 500,500,15,15,320,180,2,900,10,0,1920,1080,3,48,48,1200 0 0"}, "S_C_QualityConfig2", LS_INFO},
        {"263 enabled", W({263, 7, 500, 15, 320, 180, 900, 10, 1920, 1080, 48, 1200}), true,
         {"qos_config 500,500,15,15,320,180,2,900,10,0,1920,1080,3,48,48,1200 1 0"}, nullptr, LS_INFO},
        {"263 missing packet size", W({263, 0, 500, 15, 320, 180, 900, 10, 1920, 1080, 48}), false, {},
         "failed to get packet size.", LS_ERROR},
        {"264 webcam resolution", W({264, 320, 180}), true, {"webcam_res 320 180"}, "S_C_SwitchWebcamResolution",
         LS_INFO},
        {"264 missing height", W({264, 320}), false, {}, "failed to get height", LS_ERROR},
        {"267 packet size", W({267, 1200}), true,
         {std::string("qos_config 400,400,24,24,640,360,2,1200,24,0,1280,720,3,32,32,1200 0 1")},
         "S_C_SetMaxPacketSize", LS_INFO},
        {"267 packet size 0 calls nothing", W({267, 0}), true, {}, nullptr, LS_INFO},
        {"267 missing", W({267}), false, {}, "failed to get packet size.", LS_ERROR},
        {"270 downgrade", W({270, 4}), true, {"downgrade 4"}, "S_C_DowngradeVideoQualityNotify", LS_INFO},
        {"270 missing", W({270}), false, {}, "failed to get reason", LS_ERROR},
        {"285 audio config", W({285, 3, 10}), true, {"audio_config 3 10"}, "S_C_AudioUploadConfig", LS_INFO},
        {"285 missing drop rate", W({285, 3}), false, {}, "failed to get drop_rate", LS_ERROR},
        {"301 reconnect ack goes to the channel", W({301, 2, 0}), true, {"reconnect_ack 2 0"},
         "S_C_AssistantLineReconnectAck2", LS_INFO},
        {"301 missing reason", W({301, 2}), false, {}, "failed in S_C_AssistantLineReconnectAck2", LS_ERROR},
        {"302 max lines", W({302, 3}), true, {"max_lines 3"}, "S_C_MaxAssistantLines", LS_INFO},
        {"302 missing", W({302}), false, {}, "failed to get max", LS_ERROR},
        {"321 keep-alive answered on its line", W({321}, twelve), true, {"send_on 3 " + HexOf(W({322}, twelve))},
         "In, idx = 3", LS_INFO},
        {"324 keep-alive ack", W({324}), true, {}, "S_C_TCPAliveAck", LS_INFO},
        {"334 two entries", W({334, 2, 1, 100, 200, 300, 2, 101, 201, 301}), true,
         {"rtp_act 1 100 200 300", "rtp_act 2 101 201 301"}, nullptr, LS_INFO},
        {"334 count 0", W({334, 0}), true, {}, nullptr, LS_INFO},
        {"334 bad second entry keeps the first", W({334, 2, 1, 100, 200, 300, 2, 101}), false,
         {"rtp_act 1 100 200 300"}, "failed to get ts", LS_ERROR},
        {"334 missing count", W({334}), false, {}, "failed to get counts", LS_ERROR},
        {"356 log config", W({356, 4096}), true, {"log_config 4096"}, "log_size = 4096", LS_INFO},
        {"356 missing", W({356}), false, {}, "failed in S_C_LogUploadConfig", LS_ERROR},
        {"363 pin result", W({363, 5, 1}), true, {"pin_result 5 1"}, "S_C_PinUserAck2", LS_INFO},
        {"363 missing result", W({363, 5}), false, {}, "failed to get result", LS_ERROR},
        {"unknown id", W({999}), false, {}, "unexpected id = 999", LS_WARNING},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log_.calls.clear();
        BufferLogCapture logs;
        EXPECT_EQ(handler_.OnSctpMessage(c.message.data(), static_cast<unsigned>(c.message.size()), 3), c.result);
        EXPECT_EQ(log_.calls, c.calls);
        if (c.log) {
            EXPECT_TRUE(logs.Has(c.log, c.severity));
        }
    }
}

TEST_F(RelayMessageTest, MissingTargetsAndUninitialisedHandler) {
    RelayServerMessageHandler bare;
    bare.Initialize(nullptr, nullptr, nullptr);
    BufferLogCapture logs;
    const Bytes ping = W({105, 1});
    EXPECT_FALSE(bare.OnSctpMessage(ping.data(), static_cast<unsigned>(ping.size()), 0));
    EXPECT_TRUE(logs.Has("channel_ is nullptr", LS_ERROR));
    EXPECT_TRUE(logs.Has("observer_ is nullptr", LS_ERROR));
    const Bytes fwd = W({234, 1, 1}, Bytes{5});
    EXPECT_FALSE(bare.OnSctpMessage(fwd.data(), static_cast<unsigned>(fwd.size()), 0));
    EXPECT_TRUE(logs.Has("e2ee_message_handler_ is nullptr", LS_ERROR));

    handler_.Finalize();
    log_.calls.clear();
    const Bytes qos = W({302, 3});
    EXPECT_FALSE(handler_.OnSctpData(qos.data(), static_cast<unsigned>(qos.size()), 0));
    EXPECT_FALSE(handler_.SendPingMsg());
    EXPECT_TRUE(log_.calls.empty());
    EXPECT_TRUE(logs.Has("non-inited", LS_ERROR));
}

TEST_F(RelayMessageTest, ClientMessagesOnTheWire) {
    ASSERT_TRUE(handler_.SendPingMsg());
    ASSERT_TRUE(handler_.SendUIMsg(12));
    ASSERT_TRUE(handler_.SendSwitchWebcamSizeAck(320, 180));
    ASSERT_TRUE(handler_.SendCurrentQosIndex(400, 400, 300, 300));
    ASSERT_TRUE(handler_.SendCurrentQosIndex(400, 400, 200, 300));  // same (qvi, qdi): not sent
    ASSERT_TRUE(handler_.SendCurrentQosIndex(300, 400, 200, 300));
    ASSERT_TRUE(handler_.SendCurrentWebcamSize(640, 360, true));
    ASSERT_TRUE(handler_.SendToSLog("abc"));
    ASSERT_TRUE(handler_.SendPinVideoList(9, {1, 2}));
    ASSERT_TRUE(handler_.SendRemoteVideoSize(1280, 720));
    ASSERT_TRUE(handler_.SendUserMsg(42, Bytes{1, 2, 3}.data(), 3));
    const std::vector<std::string> expected = {
        "send 000000d10000000550494e4700",
        "send " + HexOf(W({217, 12})),
        "send " + HexOf(W({265, 320, 180})),
        "send " + HexOf(W({266, 400, 300, 400, 400, 300})),
        "send " + HexOf(W({266, 300, 200, 400, 300, 300})),
        "send " + HexOf(W({268, 640, 360})),
        "send " + HexOf(W({357, 3}, Bytes{'a', 'b', 'c'})),
        "send " + HexOf(W({362, 9, 2, 1, 2})),
        "send " + HexOf(W({364, 1280, 720})),
        "send " + HexOf(W({233, 42, 3}, Bytes{1, 2, 3})),
    };
    EXPECT_EQ(log_.calls, expected);
}

TEST_F(RelayMessageTest, RefusedSendsAreLoggedButReportTrue) {
    channel_.accept = false;
    BufferLogCapture logs;
    EXPECT_TRUE(handler_.SendToSLog(std::string(2000, 'x')));
    EXPECT_TRUE(logs.Has("failed in channel_->EncodeSCTPMsg", LS_ERROR));
    EXPECT_TRUE(logs.Has("failed in SendData", LS_WARNING));
    e2ee_.fail = true;
    log_.calls.clear();
    EXPECT_FALSE(handler_.SendUserMsg(1, Bytes{1}.data(), 1));
    EXPECT_TRUE(log_.calls.empty());
    EXPECT_TRUE(logs.Has("failed in e2ee_message_handler_->ProcessOutboundMessage", LS_ERROR));
}

TEST_F(RelayMessageTest, NetworkQualityLevelCountsInitialisedTime) {
    ASSERT_TRUE(handler_.SendNetworkQualityLevel(true));
    ASSERT_EQ(log_.calls.size(), 1u);
    // id 191, the elapsed milliseconds, then one byte holding the flag.
    const std::string& first = log_.calls[0];
    EXPECT_EQ(first.substr(0, 13), "send 000000bf");
    EXPECT_EQ(first.size(), 5u + 18u);
    EXPECT_EQ(first.substr(first.size() - 2), "01");
    ASSERT_TRUE(handler_.OnReadyToSendData());
    ASSERT_TRUE(handler_.OnReadyToSendData());
    EXPECT_EQ(log_.calls.back(), "dc_state 1");
    EXPECT_EQ(log_.calls.size(), 2u);
}

}  // namespace
}  // namespace vxrtc
