#include "vxrtc/network/bandwidth_control/network_quality_indicator.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <map>
#include <string>
#include <vector>

#include "vxrtc/network/rtp_rtcp/tests/log_capture.h"
#include "vxrtc/stats/stats_reporter.h"

namespace vxrtc {
namespace {

// Documents as the statistics center writes them.
Json::Value TransportDoc(uint32_t up, uint32_t down, uint32_t lost) {
    LatestTotalTransportStats r;
    InitLatestTotalTransportStats(r);
    r.upload_bitrate = up;
    r.download_bitrate = down;
    r.lost_recv_rtp_packet_count = lost;
    Json::Value v;
    LatestTotalTransportStatsToJson(r, v);
    return v;
}

Json::Value VideoDoc(uint32_t ssrc) {
    LatestLocalVideoTrackStats r;
    InitLatestLocalVideoTrackStats(r);
    r.ssrc = ssrc;
    Json::Value v;
    LatestLocalVideoTrackStatsToJson(r, v);
    return v;
}

struct Mic {
    bool enabled;
    uint32_t kbps, queue, bound;
};

struct Row {
    const char* name;
    Mic mic;
    bool webcam, desktop;
    uint32_t estimate_kbps;
    std::map<uint32_t, float> loss;
    NETWORK_QUALITY_LEVEL upload, download;
    uint32_t required_kbps;
};

constexpr NETWORK_QUALITY_LEVEL G = NETWORK_QUALITY_GOOD;
constexpr NETWORK_QUALITY_LEVEL A = NETWORK_QUALITY_ACCETPABLE;
constexpr NETWORK_QUALITY_LEVEL P = NETWORK_QUALITY_POOR;
constexpr NETWORK_QUALITY_LEVEL U = NETWORK_QUALITY_LEVEL_UNAVAILABLE;

// Webcam 400 kbps with lowest 400; desktop 1000 kbps with lowest 800.
TEST(NetworkQualityIndicatorTest, LevelTable) {
    const Mic off{false, 0, 0, 0};
    const std::vector<Row> rows = {
        {"nothing enabled", off, false, false, 0, {}, G, G, 0},
        {"audio loss makes download poor", off, false, false, 0, {{1450000003u, 0.01f}}, G, P, 0},
        {"video loss does not", off, false, false, 0, {{1230000001u, 0.5f}}, G, G, 0},
        {"zero loss on audio does not", off, false, false, 0, {{1450000000u, 0.0f}}, G, G, 0},
        {"mic queue 45 of 50", {true, 32, 45, 50}, false, false, 0, {}, P, G, 120},
        {"mic queue 25 of 50", {true, 32, 25, 50}, false, false, 0, {}, A, G, 120},
        {"mic queue 24 of 50", {true, 32, 24, 50}, false, false, 0, {}, G, G, 120},
        {"mic without a bound yet", {true, 32, 0, 0}, false, false, 0, {}, U, G, 120},
        {"no bound, webcam judges", {true, 32, 0, 0}, true, false, 280, {}, G, G, 548},
        {"webcam 199 of 400", off, true, false, 199, {}, P, G, 428},
        {"webcam 279 of 400", off, true, false, 279, {}, A, G, 428},
        {"webcam 280 of 400", off, true, false, 280, {}, G, G, 428},
        {"webcam good, mic poor is kept", {true, 32, 45, 50}, true, false, 280, {}, P, G, 548},
        {"webcam acceptable over mic acceptable", {true, 32, 25, 50}, true, false, 279, {}, A, G, 548},
        {"webcam poor over mic acceptable", {true, 32, 25, 50}, true, false, 100, {}, P, G, 548},
        {"desktop rule only, desktop good", off, true, true, 560, {}, G, G, 1057},
        {"desktop 399 of 800 poor though webcam would be good", off, true, true, 399, {}, P, G, 1057},
        {"desktop 559 of 800 acceptable", off, false, true, 559, {}, A, G, 1057},
    };
    for (const Row& row : rows) {
        NetworkQualityIndicator nqi;
        ASSERT_TRUE(nqi.Initialize());
        nqi.SetVideokBitateBound(400, 800);
        ASSERT_TRUE(nqi.SetTransportInfo(TransportDoc(700, 900, 0)));
        ASSERT_TRUE(nqi.SetLocalWebcamTrackInfo(VideoDoc(20000000), 400, row.webcam));
        ASSERT_TRUE(nqi.SetLocalDesktopTrackInfo(VideoDoc(20000001), 1000, row.desktop));
        ASSERT_TRUE(nqi.SetLocalAudioTrackInfo(row.mic.kbps, 0.0, row.mic.enabled));
        ASSERT_TRUE(nqi.SetLocalAudioTrackSendingQueueInfo(row.mic.queue, row.mic.bound));
        for (const auto& entry : row.loss) nqi.SetRtpReceivePackcetLostRatio(entry.first, entry.second);
        NETWORK_QUALITY_LEVEL up = U, down = U;
        uint32_t up_rate = 0, down_rate = 0, required = 0;
        ASSERT_TRUE(nqi.GetNetworkQualityIndicator(up, down, up_rate, down_rate, required, row.estimate_kbps));
        EXPECT_EQ(up, row.upload) << row.name;
        EXPECT_EQ(down, row.download) << row.name;
        EXPECT_EQ(required, row.required_kbps) << row.name;
        EXPECT_EQ(up_rate, 700u) << row.name;
        EXPECT_EQ(down_rate, 900u) << row.name;
    }
}

TEST(NetworkQualityIndicatorTest, LogsTheJudgements) {
    testing::LogCapture log;
    NetworkQualityIndicator nqi;
    ASSERT_TRUE(nqi.Initialize());
    nqi.SetVideokBitateBound(400, 800);
    ASSERT_TRUE(nqi.SetLocalWebcamTrackInfo(VideoDoc(20000000), 400, true));
    ASSERT_TRUE(nqi.SetLocalAudioTrackInfo(32, 0.0, true));
    ASSERT_TRUE(nqi.SetLocalAudioTrackSendingQueueInfo(45, 50));
    nqi.SetRtpReceivePackcetLostRatio(1450000003u, 0.01f);
    NETWORK_QUALITY_LEVEL up, down;
    uint32_t a, b, c;
    ASSERT_TRUE(nqi.GetNetworkQualityIndicator(up, down, a, b, c, 199));
    EXPECT_TRUE(log.Contains("isAudioDrop = 1"));
    EXPECT_TRUE(log.Contains("Set download quality to poor due to audio drop"));
    EXPECT_TRUE(log.Contains("Poor : local_microphone_track_info_.sending_queue_size = 45, "
                             "local_microphone_track_info_.sending_queue_upperbound = 50"));
    EXPECT_TRUE(log.Contains("Poor : current_estimate_bitrate_kbps = 199, lowestWebcamkbitrate_ = 400"));
}

TEST(NetworkQualityIndicatorTest, RefusalsKeepTheOldFigures) {
    testing::LogCapture log;
    NetworkQualityIndicator nqi;
    NETWORK_QUALITY_LEVEL up, down;
    uint32_t up_rate = 0, down_rate = 0, required = 0, lost = 0;
    EXPECT_FALSE(nqi.SetTransportInfo(TransportDoc(1, 2, 3)));
    EXPECT_FALSE(nqi.GetNetworkQualityIndicator(up, down, up_rate, down_rate, required, 0));
    EXPECT_FALSE(nqi.GetPacketLostCount(lost));
    EXPECT_EQ(log.Count("non-inited"), 3u);

    ASSERT_TRUE(nqi.Initialize());
    ASSERT_TRUE(nqi.SetTransportInfo(TransportDoc(10, 20, 10)));
    Json::Value other = VideoDoc(20000000);
    EXPECT_FALSE(nqi.SetTransportInfo(other));
    EXPECT_TRUE(log.Contains("unexpected type = latest_local_video_track_stats"));
    Json::Value broken = TransportDoc(99, 99, 99);
    broken["download_bitrate"] = "fast";
    EXPECT_FALSE(nqi.SetTransportInfo(broken));
    EXPECT_FALSE(nqi.SetTransportInfo(Json::Value("latest_total_transport_stats")));
    EXPECT_FALSE(nqi.SetLocalWebcamTrackInfo(TransportDoc(1, 1, 1), 400, true));
    EXPECT_TRUE(log.Contains("failed in SetLocalVideoTrackInfo"));
    ASSERT_TRUE(nqi.GetNetworkQualityIndicator(up, down, up_rate, down_rate, required, 0));
    EXPECT_EQ(up_rate, 10u);
    EXPECT_EQ(down_rate, 20u);
    EXPECT_EQ(up, NETWORK_QUALITY_GOOD);  // the refused webcam document did not enable it

    // Lost packets per voice-active user; 0 users count as one.
    nqi.SetVoiceActiveCount(3);
    ASSERT_TRUE(nqi.GetPacketLostCount(lost));
    EXPECT_EQ(lost, 3u);
    nqi.SetVoiceActiveCount(0);
    EXPECT_TRUE(log.Contains("VoiceActiveCount = 0"));
    ASSERT_TRUE(nqi.GetPacketLostCount(lost));
    EXPECT_EQ(lost, 10u);

    // Finalize forgets the figures; the voice-active count stays.
    nqi.SetVoiceActiveCount(2);
    ASSERT_TRUE(nqi.Initialize());
    ASSERT_TRUE(nqi.GetPacketLostCount(lost));
    EXPECT_EQ(lost, 0u);
    ASSERT_TRUE(nqi.SetTransportInfo(TransportDoc(0, 0, 9)));
    ASSERT_TRUE(nqi.GetPacketLostCount(lost));
    EXPECT_EQ(lost, 4u);
}

struct VideoRow {
    const char* name;
    uint32_t captured, muted, by_encoder, by_network;
    uint32_t rounds_before;  // earlier calls for the same track
    bool result;
    NETWORK_QUALITY_LEVEL level;  // starts GOOD
    bool ignored;
};

TEST(NetworkQualityIndicatorTest, LocalVideoJudgementTable) {
    const std::vector<VideoRow> rows = {
        {"frames reached the encoder: ignored round", 100, 0, 0, 10, 0, true, G, true},
        {"after three ignored rounds: judged poor", 100, 0, 0, 60, 3, true, P, false},
        {"after three ignored rounds: judged acceptable", 100, 0, 0, 30, 3, true, A, false},
        {"after three ignored rounds: level left", 100, 0, 0, 10, 3, true, G, false},
        {"all pushed frames dropped by the encoder", 100, 20, 80, 1, 0, true, P, false},
    };
    for (const VideoRow& row : rows) {
        testing::LogCapture log;
        NetworkQualityIndicator nqi;
        ASSERT_TRUE(nqi.Initialize());
        NetworkQualityIndicator::LocalVideoTrackInfo info{};
        info.enabled = true;
        info.stats.ssrc = 20000000;
        info.stats.captured_video_frame_count = row.captured;
        info.stats.mute_captured_video_frame_count = row.muted;
        info.stats.drop_by_encoder_captured_video_frame_count = row.by_encoder;
        info.stats.drop_by_network_captured_video_frame_count = row.by_network;
        NETWORK_QUALITY_LEVEL level = G;
        for (uint32_t i = 0; i < row.rounds_before; ++i) ASSERT_TRUE(nqi.GetLocalVideoTrackQuality(info, level));
        log.Clear();
        level = G;
        EXPECT_EQ(nqi.GetLocalVideoTrackQuality(info, level), row.result) << row.name;
        EXPECT_EQ(level, row.level) << row.name;
        EXPECT_EQ(log.Contains("ignore drop_by_network_captured_video_frame_count ssrc = 20000000"), row.ignored)
            << row.name;
    }
    NetworkQualityIndicator nqi;
    ASSERT_TRUE(nqi.Initialize());
    NetworkQualityIndicator::LocalVideoTrackInfo disabled{};
    NETWORK_QUALITY_LEVEL level = G;
    EXPECT_FALSE(nqi.GetLocalVideoTrackQuality(disabled, level));
}

}  // namespace
}  // namespace vxrtc
