// The relay path check: a connected period without RTP while remote users
// are present and a local medium is on sends a ping; without an answer and
// without media the relay is reported lost once 3000 ms of the conductor's
// (injected) monotonic clock have passed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "vxrtc/api/tests/conductor_rtp_files.h"
#include "vxrtc/api/tests/conductor_session.h"

namespace vxrtc {
namespace {

constexpr int kWaitMs = 60000;

class ConductorPathCheckTest : public ::testing::Test {
protected:
    // Microphone on, connected (relay arguments appended), one remote user.
    void Start(const std::vector<std::string>& relay_args = {}) {
        session_.conductor.SetClockForTesting(&clock_);
        // Only the scripted document decides whether the path is watched.
        session_.conductor.SetStatsPeriodForTesting(3600 * 1000);
        ASSERT_EQ(session_.ChangeDevices({{1, true, "microphone", nullptr}}), "media 1:1:20000002");
        session_.Connect(relay_args);
        ASSERT_TRUE(session_.Control("audio_map 0 777"));
        ASSERT_TRUE(WaitForLog("audio_user_map_count = 1"));
    }

    // A statistics document of a period without RTP either way.
    void ReportPeriodWithoutRtp() {
        Json::Value transport;
        transport["type"] = "latest_total_transport_stats";
        transport["recv_rtp_packet_count"] = 0u;
        transport["send_rtp_packet_count"] = 0u;
        Json::Value document(Json::arrayValue);
        document.append(transport);
        session_.conductor.OnUpdateStatiscsInfo(&document);
        ASSERT_TRUE(WaitForLog("start S connection check..."));
    }

    bool WaitForLog(const std::string& text) {
        for (int i = 0; i < kWaitMs / 10; ++i) {
            if (session_.sink.text().find(text) != std::string::npos) return true;
            usleep(10000);
        }
        return false;
    }

    // Returns once the periodic check has read the clock twice more, so at
    // least one whole check ran on the clock's current time.
    bool WaitForTwoClockReads() {
        const int64_t start = clock_.reads();
        for (int i = 0; i < kWaitMs / 10; ++i) {
            if (clock_.reads() >= start + 2) return true;
            usleep(10000);
        }
        return false;
    }

    bool Lost() { return !session_.observer.Entries("error:-20").empty(); }

    ManualConductorClock clock_;
    test::ConductorSession session_;
};

TEST_F(ConductorPathCheckTest, PeriodWithoutRtpSendsThePingToTheRelay) {
    Start();
    ReportPeriodWithoutRtp();
    const Json::Value ping = session_.peer->WaitForEvent("ping", kWaitMs);
    ASSERT_FALSE(ping.isNull());
    EXPECT_FALSE(ping["answered"].asBool());
}

TEST_F(ConductorPathCheckTest, NoAnswerAndNoMediaReportsTheLostRelayAfter3000Ms) {
    // The relay stops reading on a small buffer: what the engine sends stays
    // in its socket, so neither the pong nor any RTP gets through.
    Start({"--rcvbuf", "4096"});
    ASSERT_TRUE(session_.Control("stop_reading 0"));
    ASSERT_TRUE(WaitForLog("unsent bytes: pictures and padding wait"));
    ReportPeriodWithoutRtp();
    ASSERT_TRUE(WaitForLog("Send ping msg"));
    // The stalled send may hold the check a while; the watch restarts after
    // it, at the first clock read that follows the line.
    ASSERT_TRUE(WaitForTwoClockReads());

    clock_.AdvanceMilliseconds(3000);
    ASSERT_TRUE(WaitForTwoClockReads());
    EXPECT_FALSE(Lost());

    clock_.AdvanceMilliseconds(1);
    EXPECT_TRUE(session_.observer.WaitFor("error:-20", kWaitMs));
    EXPECT_TRUE(WaitForLog("S connection blocking is detected..."));
}

// A main line dead without FIN or RST while two assistant lines carry the
// microphone on: the period's RTP is all on the assistant lines, whose
// pongs and packets say nothing of the main line.
TEST_F(ConductorPathCheckTest, DeadMainLineIsReportedWhileAssistantLinesLive) {
    Start({"--rcvbuf", "4096", "--frame-report", "count"});
    ASSERT_TRUE(session_.Control("answer_pings"));
    ASSERT_TRUE(session_.Control("send 0 0000012e00000002"));  // 302: two assistant lines
    ASSERT_TRUE(WaitForLog("stun_port_1 is available"));
    ASSERT_TRUE(WaitForLog("stun_port_2 is available"));
    ASSERT_TRUE(session_.Control("stop_reading 0"));
    ASSERT_TRUE(WaitForLog("unsent bytes: pictures and padding wait"));
    // The other participant's sound keeps coming on assistant line 1.
    const std::string voice = session_.TempPath("voice.rtps");
    ASSERT_TRUE(test::WriteAudioRtpFile(voice, {0}, 6000));
    ASSERT_TRUE(session_.Control("rtp_paced 1 " + voice + " 10"));

    Json::Value total, main_line, assistant;
    total["type"] = "latest_total_transport_stats";
    total["recv_rtp_packet_count"] = 0u;
    total["send_rtp_packet_count"] = 40u;
    main_line["type"] = assistant["type"] = "latest_transport_stats";
    main_line["idx"] = 0u;
    main_line["recv_rtp_packet_count"] = main_line["send_rtp_packet_count"] = 0u;
    assistant["idx"] = 1u;
    assistant["recv_rtp_packet_count"] = 0u;
    assistant["send_rtp_packet_count"] = 40u;
    Json::Value document(Json::arrayValue);
    for (const Json::Value* record : {&total, &main_line, &assistant}) document.append(*record);
    session_.conductor.OnUpdateStatiscsInfo(&document);
    ASSERT_TRUE(WaitForLog("start S connection check..."));
    ASSERT_TRUE(WaitForLog("Send ping msg"));
    ASSERT_TRUE(WaitForTwoClockReads());

    clock_.AdvanceMilliseconds(3001);
    EXPECT_TRUE(session_.observer.WaitFor("error:-20", kWaitMs));
    EXPECT_TRUE(WaitForLog("S connection blocking is detected..."));
}

TEST_F(ConductorPathCheckTest, AnsweredPingEndsTheCheck) {
    Start();
    ASSERT_TRUE(session_.Control("answer_pings"));
    ReportPeriodWithoutRtp();
    const Json::Value ping = session_.peer->WaitForEvent("ping", kWaitMs);
    ASSERT_FALSE(ping.isNull());
    EXPECT_TRUE(ping["answered"].asBool());
    ASSERT_TRUE(WaitForLog("OnPongMsg is processing"));

    clock_.AdvanceMilliseconds(60000);
    ASSERT_TRUE(WaitForTwoClockReads());
    EXPECT_FALSE(Lost());
}

}  // namespace
}  // namespace vxrtc
