// The pieces of the conductor's quality control that stand on their own:
// the upgrade state machine, the S-log line, the relay-connection arming
// rule, the numeric control arguments and the injectable clock.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vxrtc/api/backdoor_request.h"
#include "vxrtc/api/conductor_clock.h"
#include "vxrtc/api/stats_period_figures.h"
#include "vxrtc/api/upload_quality_decision.h"

namespace vxrtc {
namespace {

using Action = UploadQualityAction;

TEST(UploadQualityDecisionTest, StepsExactlyAtTheThresholds) {
    struct Case {
        uint32_t level;
        double ratio;
        bool reached;
        uint32_t new_level;
        Action action;
    };
    const double above = 0.98 + 1e-9, below = 0.85 - 1e-9;
    const Case cases[] = {
        {0, 0.98, false, 0, Action::kKeep},       {1, 0.98, false, 0, Action::kKeep},
        {2, 0.98, false, 0, Action::kKeep},       {0, above, false, 1, Action::kKeep},
        {1, above, false, 2, Action::kKeep},      {2, above, false, 0, Action::kUpgrade},
        {0, above, true, 0, Action::kKeep},       {2, above, true, 0, Action::kKeep},
        {0, 0.85, false, 0, Action::kKeep},       {2, 0.85, false, 0, Action::kKeep},
        {0, below, false, 0, Action::kDowngrade}, {1, below, false, 0, Action::kKeep},
        {2, below, false, 0, Action::kKeep},      {0, below, true, 0, Action::kDowngrade},
        {1, 0.9, false, 0, Action::kKeep},
    };
    for (const Case& c : cases) {
        const UploadQualityStep step = UploadQualityDecision::Decide(c.level, c.ratio, c.reached);
        EXPECT_EQ(step.new_level, c.new_level) << c.level << " " << c.ratio << " " << c.reached;
        EXPECT_EQ(step.action, c.action) << c.level << " " << c.ratio << " " << c.reached;
    }
}

// What the link does not carry downgrades from any level, whatever the
// ratio: a video queue standing in the pacer, or line 0 backlogged in half
// the period's slots (the link's own queue standing in front of the sound).
TEST(UploadQualityDecisionTest, StandingQueueOrBackloggedLineDowngradesFromAnyLevel) {
    struct Case {
        uint32_t level;
        double ratio;
        uint32_t queue;
        double backlogged;
        uint32_t new_level;
        Action action;
    };
    const double above = 0.98 + 1e-9;
    const Case cases[] = {
        {0, 0.9, 9, 0.49, 0, Action::kKeep},       {2, above, 9, 0.49, 0, Action::kUpgrade},
        {0, 0.9, 10, 0, 0, Action::kDowngrade},    {2, above, 10, 0, 0, Action::kDowngrade},
        {0, 0.9, 0, 0.5, 0, Action::kDowngrade},   {2, above, 0, 0.5, 0, Action::kDowngrade},
        {1, above, 0, 1.0, 0, Action::kDowngrade}, {1, above, 0, 0.2, 2, Action::kKeep},
    };
    for (const Case& c : cases) {
        const UploadQualityStep step = UploadQualityDecision::Decide(c.level, c.ratio, false, c.queue, c.backlogged);
        EXPECT_EQ(step.new_level, c.new_level) << c.level << " " << c.ratio << " " << c.queue << " " << c.backlogged;
        EXPECT_EQ(step.action, c.action) << c.level << " " << c.ratio << " " << c.queue << " " << c.backlogged;
    }
}

TEST(UploadQualityDecisionTest, ThreeGoodPeriodsUpgradeOnceAndNoEstimateIsNeutral) {
    uint32_t level = 0;
    int upgrades = 0;
    for (int period = 0; period < 3; ++period) {
        const UploadQualityStep step = UploadQualityDecision::Decide(level, 0.99, false);
        upgrades += step.action == Action::kUpgrade;
        level = step.new_level;
        EXPECT_EQ(upgrades, period == 2 ? 1 : 0);
    }
    EXPECT_EQ(level, 0u);
    EXPECT_DOUBLE_EQ(UploadQualityDecision::QualityRatio(500.0, 0), 0.98);
    EXPECT_DOUBLE_EQ(UploadQualityDecision::QualityRatio(425.0, 500), 0.85);
}

TEST(SLogLineTest, PiecesAndCut) {
    StatsPeriodFigures figures;
    figures.microphone_queue_avg = 3;
    figures.webcam_queue_avg = 4294967295u;
    figures.consumer_queue_avgs = {5, 7};
    figures.max_delay = 120;
    EXPECT_EQ(BuildSLogLine(9, 15, 4, {10, 30, 21}, 1, figures, 1000), "091504/GH_20_30_1/SQ_3_-1_0/CQ_5_7/AD_120");
    EXPECT_EQ(BuildSLogLine(9, 15, 4, {10, 30}, 1, figures, 4), "0915");
    EXPECT_EQ(BuildSLogLine(23, 0, 59, {}, 0, StatsPeriodFigures(), 1000), "230059/GH_0_0_0/SQ_0_0_0/CQ/AD_0");
    EXPECT_EQ(BuildSLogLine(23, 0, 59, {}, 0, StatsPeriodFigures(), 0), "");
}

TEST(SDataWatchTest, ArmsOnlyWithUsersAndNoRtp) {
    struct Case {
        uint32_t recv, send, audio_users, video_users;
        bool webcam, desktop, microphone, armed;
    };
    const Case cases[] = {
        {0, 0, 1, 0, false, false, true, true},   {0, 0, 1, 0, false, false, false, false},
        {0, 0, 0, 2, true, false, false, true},   {0, 0, 0, 2, false, true, false, true},
        {1, 0, 1, 1, true, true, true, false},    {0, 1, 1, 1, true, true, true, false},
        {0, 0, 0, 0, true, true, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShouldArmSDataWatch(c.recv, c.send, c.audio_users, c.video_users, c.webcam, c.desktop,
                                      c.microphone),
                  c.armed);
    }
}

TEST(StatsReaderTest, OddValuesReadAsZero) {
    Json::Value record;
    record["a"] = 7u;
    record["negative"] = -3;
    record["text"] = "12";
    record["big"] = Json::UInt64(1) << 40;
    EXPECT_EQ(StatsUInt(record, "a"), 7u);
    EXPECT_EQ(StatsUInt(record, "missing"), 0u);
    EXPECT_EQ(StatsUInt(record, "negative"), 0u);
    EXPECT_EQ(StatsUInt(record, "text"), 0u);
    EXPECT_EQ(StatsUInt(record, "big"), 0u);
    EXPECT_EQ(StatsUInt64(record, "big"), Json::UInt64(1) << 40);
    EXPECT_EQ(StatsUInt(Json::Value("not a record"), "a"), 0u);
}

TEST(BackdoorRequestTest, UnknownIdsAndMissingArgumentsAreRefused) {
    BackdoorRequest request;
    for (int32_t id : {-1, 2, 3, 22, 1000}) {
        EXPECT_EQ(ReadBackdoorRequest(id, nullptr, nullptr, nullptr, &request), BackdoorReadResult::kUnknownId) << id;
        EXPECT_EQ(BackdoorIdName(id), nullptr);
    }
    uint32_t count = 2;
    EXPECT_EQ(ReadBackdoorRequest(PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_DECLICK, nullptr, nullptr, nullptr,
                                  &request),
              BackdoorReadResult::kMissingArgument);
    EXPECT_EQ(ReadBackdoorRequest(PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_SET_PIN_VIDEO_LIST, &count, &count, nullptr,
                                  &request),
              BackdoorReadResult::kMissingArgument);
    EXPECT_EQ(ReadBackdoorRequest(PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_PLAY_DUETTO, nullptr, nullptr, nullptr,
                                  &request),
              BackdoorReadResult::kOk);
    EXPECT_STREQ(BackdoorIdName(PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_RESET_AUDIO_DSP),
                 "PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_RESET_AUDIO_DSP");
}

TEST(BackdoorRequestTest, ArgumentsAreCopiedAtTheCall) {
    char* path = strdup("/tmp/background.png");
    int32_t state = 2;
    BackdoorRequest request;
    ASSERT_EQ(ReadBackdoorRequest(PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_VIRTUAL_BACKGROUND, &state, path,
                                  nullptr, &request),
              BackdoorReadResult::kOk);
    std::memset(path, 'x', std::strlen(path));
    free(path);
    EXPECT_EQ(request.value, 2);
    EXPECT_TRUE(request.has_path);
    EXPECT_EQ(request.path, "/tmp/background.png");

    uint32_t request_id = 9, count = 3;
    std::vector<uint32_t> users = {11, 12, 13};
    ASSERT_EQ(ReadBackdoorRequest(PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_SET_PIN_VIDEO_LIST, &request_id, &count,
                                  users.data(), &request),
              BackdoorReadResult::kOk);
    users.assign(3, 0);
    EXPECT_EQ(request.first, 9u);
    EXPECT_EQ(request.user_ids, (std::vector<uint32_t>{11, 12, 13}));
}

TEST(ConductorClockTest, StopWatchFollowsTheInjectedClock) {
    ManualConductorClock clock;
    AtomicStopWatch watch;
    watch.SetClock(&clock);
    EXPECT_EQ(watch.TimeInMilliseconds(), 0);
    clock.AdvanceMilliseconds(179999);
    EXPECT_EQ(watch.TimeInSeconds(), 179);
    clock.AdvanceMilliseconds(1);
    EXPECT_EQ(watch.TimeInSeconds(), 180);
    watch.Restart();
    EXPECT_EQ(watch.TimeInMilliseconds(), 0);
}

}  // namespace
}  // namespace vxrtc
