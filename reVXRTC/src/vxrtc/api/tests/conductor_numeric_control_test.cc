// The numeric control entry and the relay's quality messages against the
// relay test peer: what each id returns, reports and sends upward.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "vxrtc/api/tests/conductor_session.h"

namespace vxrtc {
namespace {

constexpr int kWaitMs = 60000;
// Sent on their own schedule, not by the operation under test.
const std::set<uint32_t> kPeriodicMessages = {191, 321, 323, 357};

std::vector<uint32_t> Words(const std::string& hex) {
    const std::vector<uint8_t> bytes = test::FromHex(hex);
    std::vector<uint32_t> words;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        words.push_back((uint32_t(bytes[i]) << 24) | (uint32_t(bytes[i + 1]) << 16) | (uint32_t(bytes[i + 2]) << 8) |
                        bytes[i + 3]);
    }
    return words;
}

std::string Hex(const std::vector<uint32_t>& words) {
    std::vector<uint8_t> bytes;
    for (uint32_t word : words) {
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(word >> shift));
    }
    return test::ToHex(bytes.data(), bytes.size());
}

class ConductorNumericControlTest : public ::testing::Test {
protected:
    void SetUp() override { session_.Connect(); }

    // The relay messages the engine sent before a UI marker that is queued
    // behind everything asked so far, as hex, without the periodic ones.
    std::vector<std::string> NextMessages() {
        const uint32_t marker = ++marker_;
        EXPECT_TRUE(session_.conductor.SendUIMsg(marker));
        std::vector<std::string> messages;
        for (;;) {
            const Json::Value event = session_.peer->WaitForEvent("dc_message", kWaitMs);
            if (event.isNull()) {
                ADD_FAILURE() << "marker " << marker << " did not arrive";
                return messages;
            }
            const std::vector<uint32_t> words = Words(event["hex"].asString());
            if (words.empty() || kPeriodicMessages.count(words[0]) != 0) continue;
            // The data channel's opening size report is unordered with tasks.
            if (event["hex"].asString() == Hex({268, 640, 360})) continue;
            if (words[0] == 217) {
                if (words.size() > 1 && words[1] == marker) return messages;
                continue;
            }
            messages.push_back(event["hex"].asString());
        }
    }

    size_t CapabilityReports() {
        return observer_.Entries("event:24").size() + observer_.Entries("event:32").size();
    }

    test::ConductorSession session_;
    PeerConnectionConductorImp& conductor_ = session_.conductor;
    test::CapturingSink& sink_ = session_.sink;
    test::RecordingObserver& observer_ = session_.observer;
    uint32_t marker_ = 1000;
};

TEST_F(ConductorNumericControlTest, EveryIdReturnsReportsAndSendsWhatItsRowSays) {
    bool on = true;
    int32_t google_head = 40, state = 1;
    uint32_t angle = 90, source = 1, request_id = 77, count = 2, width = 1280, height = 720;
    uint32_t users[] = {5001, 5002};
    char path[] = "/tmp/vb.png";
    int handle1 = 0, handle2 = 0;
    struct Row {
        int32_t id;
        void* first;
        void* second;
        void* third;
        bool result;
        std::vector<std::string> sent;
        std::string reported;  // capability event, "" when none
    };
    const std::vector<Row> rows = {
        {0, nullptr, nullptr, nullptr, true, {}, ""},
        {1, nullptr, nullptr, nullptr, true, {}, ""},
        {2, nullptr, nullptr, nullptr, false, {}, ""},
        {3, nullptr, nullptr, nullptr, false, {}, ""},
        {4, &on, nullptr, nullptr, true, {}, ""},
        {5, &on, nullptr, nullptr, true, {}, ""},
        {6, &on, nullptr, nullptr, true, {}, ""},
        {7, &on, nullptr, nullptr, true, {Hex({268, 320, 180})}, ""},
        {8, &on, nullptr, nullptr, true, {}, ""},
        {9, nullptr, nullptr, nullptr, true, {}, ""},
        {10, nullptr, nullptr, nullptr, true, {}, ""},
        // Desktop index 100 becomes current; the other indexes are the defaults.
        {11, nullptr, nullptr, nullptr, true, {Hex({266, 400, 300, 100, 400, 300})}, ""},
        {12, &on, nullptr, nullptr, true, {}, ""},
        {13, &angle, &source, nullptr, true, {}, ""},
        {14, &state, path, nullptr, true, {}, ""},
        {15, &google_head, nullptr, nullptr, true, {}, ""},
        {16, &on, nullptr, nullptr, true, {}, ""},
        {17, &handle1, &handle2, nullptr, true, {}, ""},
        {18, nullptr, nullptr, nullptr, true, {}, "24 -1,-1"},
        {19, &request_id, &count, users, true, {Hex({362, 77, 2, 5001, 5002})}, ""},
        {20, &width, &height, nullptr, true, {Hex({364, 1280, 720})}, ""},
        {21, nullptr, nullptr, nullptr, true, {}, "32 -1,-1"},
        {22, nullptr, nullptr, nullptr, false, {}, ""},
        // A missing value is refused instead of read.
        {12, nullptr, nullptr, nullptr, false, {}, ""},
    };
    for (const Row& row : rows) {
        const size_t reports = CapabilityReports();
        EXPECT_EQ(conductor_.Backdoor(static_cast<PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID>(row.id), row.first,
                                      row.second, row.third),
                  row.result)
            << "id " << row.id;
        EXPECT_EQ(NextMessages(), row.sent) << "id " << row.id;
        if (row.reported.empty()) {
            EXPECT_EQ(CapabilityReports(), reports) << "id " << row.id;
        } else {
            // The event and its results line.
            EXPECT_EQ(CapabilityReports(), reports + 2) << "id " << row.id;
            EXPECT_EQ(observer_.Entries("event:" + row.reported).size(), 1u) << "id " << row.id;
        }
    }
    const std::string log = sink_.text();
    EXPECT_NE(log.find("unknown id = 22"), std::string::npos);
    EXPECT_NE(log.find("PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_SET_GOOGLE_HEAD is processing, google_head = 40"),
              std::string::npos);
    EXPECT_NE(log.find("PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_SET_REMOTE_VIDEO_ is processing"), std::string::npos);
    EXPECT_NE(log.find("temp_pin_video_list[1] = 5002"), std::string::npos);
}

// A scripted statistics document: what the S-log line is made of, with
// records a newer statistics center may not send and odd values.
Json::Value ScriptedDocument() {
    Json::Value document(Json::arrayValue);
    Json::Value record;
    record["type"] = "latest_local_audio_track_stats";
    record["ssrc"] = 20000002u;
    record["avg_sending_queue_size"] = 3u;
    document.append(record);
    for (uint32_t avg : {5u, 4294967295u}) {
        Json::Value queue;
        queue["type"] = "latest_consumer_queue_stats";
        queue["avg_consumer_queue_size"] = avg;
        document.append(queue);
    }
    for (int delay : {120, 80, -5}) {
        Json::Value inbound;
        inbound["type"] = "latest_in_bound_rtp_stats";
        inbound["max_delay"] = delay;
        inbound["lost_rtp_packet_count"] = 1u;
        document.append(inbound);
    }
    Json::Value unknown;
    unknown["type"] = "accumulated_total_transport_stats";
    document.append(unknown);
    document.append(Json::Value("not a record"));
    return document;
}

TEST_F(ConductorNumericControlTest, SLogLineCarriesTheHeadValuesAndTheDocumentsFigures) {
    bool on = true;
    for (int32_t value : {10, -1, 30}) {
        ASSERT_TRUE(conductor_.Backdoor(PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_SET_GOOGLE_HEAD, &value, nullptr,
                                        nullptr));
    }
    // Enabling twice keeps what was gathered after the first call.
    ASSERT_TRUE(conductor_.Backdoor(PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_SEND_LOG_TO_S, &on, nullptr, nullptr));
    int32_t value = 20;
    ASSERT_TRUE(conductor_.Backdoor(PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_SET_GOOGLE_HEAD, &value, nullptr, nullptr));
    ASSERT_TRUE(conductor_.Backdoor(PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_SEND_LOG_TO_S, &on, nullptr, nullptr));
    ASSERT_TRUE(session_.Control("send 0 " + Hex({356, 200})));
    // The length arrives on the relay handler's thread; the line needs it.
    for (int i = 0; i < 2000 && sink_.text().find("log_size = 200") == std::string::npos; ++i) usleep(10000);
    const Json::Value document = ScriptedDocument();
    conductor_.OnUpdateStatiscsInfo(&document);

    // Real documents come every period too; find the scripted one's line.
    const std::string wanted = "/GH_20_20_0/SQ_3_0_0/CQ_5_0/AD_120";
    std::string line;
    for (int i = 0; i < 20 && line.find(wanted) == std::string::npos; ++i) {
        const Json::Value event = session_.peer->WaitForEvent("dc_message", kWaitMs);
        ASSERT_FALSE(event.isNull());
        if (event["id"].asUInt() != 357) continue;
        const std::vector<uint8_t> bytes = test::FromHex(event["hex"].asString());
        ASSERT_GE(bytes.size(), 8u);
        line.assign(bytes.begin() + 8, bytes.end());
    }
    ASSERT_EQ(line.size(), 6 + wanted.size()) << line;
    EXPECT_EQ(line.substr(6), wanted);
}

TEST_F(ConductorNumericControlTest, RelayQualityMessagesAreAnsweredOrRefused) {
    // Webcam size switch: acknowledged with the size; a wild size refused.
    ASSERT_TRUE(session_.Control("send 0 " + Hex({264, 320, 180})));
    ASSERT_TRUE(session_.Control("send 0 " + Hex({264, 100000, 180})));
    // Downgrade notice: event 21 at once.
    ASSERT_TRUE(session_.Control("send 0 " + Hex({270, 4})));
    // Out-of-range pacer values.
    ASSERT_TRUE(session_.Control("send 0 " + Hex({302, 99})));
    ASSERT_TRUE(session_.Control("send 0 " + Hex({267, 9000})));
    ASSERT_TRUE(session_.Control("send 0 " + Hex({285, 3, 7})));
    // A quality configuration with a wild desktop size is refused whole.
    ASSERT_TRUE(session_.Control("send 0 " + Hex({263, 1, 400, 24, 640, 360, 1200, 24, 100000, 720, 32, 1400})));
    ASSERT_TRUE(observer_.WaitFor("event:21", kWaitMs));
    for (int i = 0; i < 2000 && sink_.text().find("refused quality configuration") == std::string::npos; ++i) {
        usleep(10000);
    }
    const std::vector<std::string> sent = NextMessages();
    EXPECT_EQ(sent, (std::vector<std::string>{Hex({265, 320, 180})}));
    const std::string log = sink_.text();
    EXPECT_NE(log.find("refused webcam size 100000x180"), std::string::npos);
    EXPECT_NE(log.find("refused max assistant lines = 99"), std::string::npos);
    EXPECT_NE(log.find("refused video max packet size = 9000"), std::string::npos);
    EXPECT_NE(log.find("is_enable_DTX = 1, is_enable_CBR = 0, drop_rate = 7"), std::string::npos);
    EXPECT_NE(log.find("refused quality configuration, desktop size 100000x720"), std::string::npos);
}

}  // namespace
}  // namespace vxrtc
