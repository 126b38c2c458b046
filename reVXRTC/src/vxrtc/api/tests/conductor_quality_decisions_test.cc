// Scripted statistics periods through the conductor: the upgrade state
// machine steps exactly at the ratios 0.98 and 0.85, each period reports
// the low-bandwidth figures and sends the relay its network quality flag.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "vxrtc/api/tests/conductor_session.h"
#include "vxrtc/api/upload_quality_decision.h"

namespace vxrtc {
namespace {

constexpr int kWaitMs = 60000;

class ScriptedRates : public UploadRateSource {
public:
    double SentKbps() override { return sent_.load(); }
    void EstimateKbps(uint64_t& average, uint64_t& maximum) override {
        average = average_.load();
        maximum = 2 * average;
    }
    void Set(double sent, uint64_t average) {
        sent_ = sent;
        average_ = average;
    }

private:
    std::atomic<double> sent_{0};
    std::atomic<uint64_t> average_{0};
};

class ConductorQualityDecisionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(session_.ChangeDevices({{3, true, "desktop", nullptr}}), "media 3:1:20000001");
        session_.Connect();
        // Only the scripted documents below decide.
        session_.conductor.SetStatsPeriodForTesting(3600 * 1000);
        session_.conductor.SetUploadRatesForTesting(&rates_);
    }
    void TearDown() override { session_.conductor.SetUploadRatesForTesting(nullptr); }

    // Runs one period at sent/average and returns the decision lines it
    // logged; the relay's network quality flag (191) marks its end.
    // |desktop_queue|, when given, is the desktop track's average sending
    // queue of the period.
    std::string Period(double sent, uint64_t average, int desktop_queue = -1) {
        rates_.Set(sent, average);
        Json::Value transport;
        transport["type"] = "latest_total_transport_stats";
        transport["recv_rtp_packet_count"] = 10u;
        transport["send_rtp_packet_count"] = 10u;
        Json::Value document(Json::arrayValue);
        document.append(transport);
        if (desktop_queue >= 0) {
            Json::Value track;
            track["type"] = "latest_local_video_track_stats";
            track["ssrc"] = 20000001u;
            track["avg_sending_queue_size"] = static_cast<unsigned>(desktop_queue);
            document.append(track);
        }
        const size_t from = session_.sink.text().size();
        session_.conductor.OnUpdateStatiscsInfo(&document);
        for (;;) {
            const Json::Value event = session_.peer->WaitForEvent("dc_message", kWaitMs);
            if (event.isNull()) return "no period end";
            if (event["id"].asUInt() == 191) break;
        }
        ++periods_;
        const std::string log = session_.sink.text().substr(from);
        std::string lines;
        for (const char* key : {"Just reset qos", "quality_ratio(", "Reach next qos level", "Current qos level",
                                "Current Qos reach server suggest value", "video sending queue stands"}) {
            for (size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1)) {
                lines += log.substr(at, log.find('\n', at) - at) + "\n";
            }
        }
        return lines;
    }

    test::ConductorSession session_;
    ScriptedRates rates_;
    int periods_ = 0;
};

TEST_F(ConductorQualityDecisionsTest, UpgradeAndDowngradeExactlyAtTheThresholds) {
    // The device change restarted the estimate: no ratio test this period.
    EXPECT_NE(Period(2000, 1000).find("Just reset qos, don't need to check quality_ratio."), std::string::npos);

    struct Step {
        double sent;
        uint64_t average;
        const char* expected;
    };
    const Step steps[] = {
        // The desktop starts at the server's suggestion: no attempt; a bad
        // period at level 0 steps it down.
        {981, 1000, "stop trying upgrade bitrate"},
        {849, 1000, "lower than kUploadDownloadRatio(0.85), current_upgrade_level = 0\n"
                    "Current qos level don't perform stably, downgrade Qos"},
        {980, 1000, "quality_ratio(0.98), don't upgrade/downgrade, use original quality, current_upgrade_level = 0"},
        {981, 1000, "more than kUploadUpgradeRatio(0.98), current_upgrade_level = 0"},
        {850, 1000, "quality_ratio(0.85), don't upgrade/downgrade, use original quality, current_upgrade_level = 1"},
        {981, 1000, "current_upgrade_level = 0"},
        {981, 1000, "current_upgrade_level = 1"},
        {981, 1000, "current_upgrade_level = 2\nReach next qos level and perform stably, upgrade Qos"},
        {849, 1000, "lower than kUploadDownloadRatio(0.85), current_upgrade_level = 0\n"
                    "Current qos level don't perform stably, downgrade Qos"},
        {981, 1000, "current_upgrade_level = 0"},
        // A bad period during an upgrade attempt only drops the level.
        {849, 1000, "lower than kUploadDownloadRatio(0.85), current_upgrade_level = 1\n"},
        {981, 1000, "current_upgrade_level = 0"},
        // No estimate: the neutral ratio.
        {500, 0, "quality_ratio(0.98), don't upgrade/downgrade"},
    };
    for (const Step& step : steps) {
        const std::string lines = Period(step.sent, step.average);
        EXPECT_NE(lines.find(step.expected), std::string::npos) << step.sent << "/" << step.average << ":\n" << lines;
    }
    const std::string log = session_.sink.text();
    size_t downgrades = 0, upgrades = 0;
    for (size_t at = log.find("downgrade Qos"); at != std::string::npos; at = log.find("downgrade Qos", at + 1)) {
        ++downgrades;
    }
    for (size_t at = log.find(", upgrade Qos"); at != std::string::npos; at = log.find(", upgrade Qos", at + 1)) {
        ++upgrades;
    }
    EXPECT_EQ(downgrades, 2u);
    EXPECT_EQ(upgrades, 1u);

    // Every connected period reports the three low-bandwidth figures.
    EXPECT_GE(session_.observer.Entries("error:-21").size(), static_cast<size_t>(periods_));
    EXPECT_GE(session_.observer.Entries("error:-22").size(), static_cast<size_t>(periods_));
    EXPECT_GE(session_.observer.Entries("error:-23").size(), static_cast<size_t>(periods_));
}

// A video queue that stands over a period is a downgrade whatever the
// ratio: inside the band, or in the middle of an upgrade attempt.
TEST_F(ConductorQualityDecisionsTest, AStandingVideoQueueDowngrades) {
    Period(2000, 1000);
    struct Step {
        double sent;
        int queue;
        const char* expected;
    };
    const Step steps[] = {
        {900, 9, "quality_ratio(0.9), don't upgrade/downgrade"},
        {900, 10, "video sending queue stands at 10 packets, downgrade Qos, current_upgrade_level = 0"},
        {990, 0, "more than kUploadUpgradeRatio(0.98), current_upgrade_level = 0"},
        {990, 25, "video sending queue stands at 25 packets, downgrade Qos, current_upgrade_level = 1"},
    };
    for (const Step& step : steps) {
        const std::string lines = Period(step.sent, 1000, step.queue);
        EXPECT_NE(lines.find(step.expected), std::string::npos) << step.sent << "/" << step.queue << ":\n" << lines;
    }
    const std::string log = session_.sink.text();
    size_t downgrades = 0;
    for (size_t at = log.find("downgrade Qos"); at != std::string::npos; at = log.find("downgrade Qos", at + 1)) {
        ++downgrades;
    }
    EXPECT_EQ(downgrades, 2u);
}

}  // namespace
}  // namespace vxrtc
