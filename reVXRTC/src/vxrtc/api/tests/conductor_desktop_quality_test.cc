// Desktop quality on a running desktop track: the application's encode
// table reaches the encoder, and the forced low-resolution desktop ends
// after 180 s of the conductor's (injected) monotonic clock.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "vxrtc/api/tests/conductor_session.h"

namespace vxrtc {
namespace {

constexpr int kWaitMs = 60000;
const DeviceParameter kDesktopOn = {3, true, "desktop", nullptr};

// The next relay message `id` the peer received, as words; empty if none.
std::vector<uint32_t> NextRelayMessage(test::RelayPeer& peer, uint32_t id) {
    for (;;) {
        const Json::Value event = peer.WaitForEvent("dc_message", kWaitMs);
        if (event.isNull()) return {};
        if (event["id"].asUInt() != id) continue;
        const std::vector<uint8_t> bytes = test::FromHex(event["hex"].asString());
        std::vector<uint32_t> words;
        for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
            words.push_back((uint32_t(bytes[i]) << 24) | (uint32_t(bytes[i + 1]) << 16) |
                            (uint32_t(bytes[i + 2]) << 8) | bytes[i + 3]);
        }
        return words;
    }
}

TEST(ConductorDesktopQualityTest, EncodeParametersReachTheDesktopEncoder) {
    test::ConductorSession session;
    ASSERT_EQ(session.ChangeDevices({kDesktopOn}), "media 3:1:20000001");
    std::vector<EncodeParameter> rows;
    for (uint32_t j = 0; j < 6; ++j) rows.push_back({960, 540, 5 + j, 300 + 100 * j, 4});
    rows[2].bitrate = 777;
    rows[2].framerate = 7;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(session.conductor.SetDesktopEncodeParameters(rows.data(), 6, 300));
    bool reached = false;
    for (int i = 0; i < kWaitMs / 5 && !reached; ++i) {
        for (const VideoCodec& codec : session.video.encoder_settings()) {
            reached = reached || (codec.targetBitrate == 777 && codec.maxFramerate == 7);
        }
        if (!reached) usleep(5000);
    }
    ASSERT_TRUE(reached);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    RecordProperty("desktop_encoder_configured_after_ms", static_cast<int>(ms));
    EXPECT_NE(session.sink.text().find("qdi = 300 width = 960 height = 540 bitrate = 777 framerate = 7 key_interval = 4"),
              std::string::npos);

    // No rows: only the index changes.
    ASSERT_TRUE(session.conductor.SetDesktopEncodeParameters(nullptr, 0, 600));
    reached = false;
    for (int i = 0; i < kWaitMs / 5 && !reached; ++i) {
        for (const VideoCodec& codec : session.video.encoder_settings()) {
            reached = reached || (codec.targetBitrate == 800 && codec.maxFramerate == 10);
        }
        if (!reached) usleep(5000);
    }
    EXPECT_TRUE(reached);
}

TEST(ConductorDesktopQualityTest, ForcedLowResolutionDesktopEndsAfter180SecondsOfTheClock) {
    test::ConductorSession session;
    ManualConductorClock clock;
    session.conductor.SetClockForTesting(&clock);
    ASSERT_EQ(session.ChangeDevices({kDesktopOn}), "media 3:1:20000001");
    session.Connect();
    ASSERT_TRUE(session.conductor.Backdoor(PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_FORCE_LOW_RESOLUTION_DESKTOP,
                                           nullptr, nullptr, nullptr));
    // Current indexes with the lowest desktop row: qvi, qai, qdi, qvi, qai_loopback.
    const std::vector<uint32_t> forced = NextRelayMessage(*session.peer, 266);
    ASSERT_EQ(forced.size(), 6u);
    EXPECT_EQ(forced[3], 100u);

    const Json::Value empty(Json::arrayValue);
    clock.AdvanceMilliseconds(179999);
    session.conductor.OnUpdateStatiscsInfo(&empty);
    // The document's task has run once the marker behind it went out.
    ASSERT_TRUE(session.conductor.SendUIMsg(4242));
    ASSERT_FALSE(NextRelayMessage(*session.peer, 217).empty());
    EXPECT_EQ(session.sink.text().find("enable = 0"), std::string::npos);

    clock.AdvanceMilliseconds(1);
    session.conductor.OnUpdateStatiscsInfo(&empty);
    const std::vector<uint32_t> released = NextRelayMessage(*session.peer, 266);
    ASSERT_EQ(released.size(), 6u);
    EXPECT_GT(released[3], 100u);
    EXPECT_LE(released[3], 300u);
    EXPECT_NE(session.sink.text().find("enable = 0"), std::string::npos);
}

}  // namespace
}  // namespace vxrtc
