#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vx_utility/tests/buffer_log_capture.h"
#include "vxrtc/network/bandwidth_control/loss_based_bandwidth_estimation.h"
#include "vxrtc/network/bandwidth_control/send_side_bandwidth_estimation.h"
#include "vxrtc/network/bandwidth_control/upload_bitrate_estimator.h"

namespace vxrtc {
namespace {

class RecordingObserver : public TransportChannelObserver {
public:
    struct Info {
        double bitrate, ratio, ratio_sc;
    };
    void OnStateChange(ChannelState) override {}
    void OnUploadInfo(double b, double r, double sc) override { infos.push_back({b, r, sc}); }
    void OnReceiveSData() override {}
    void OnSendSData() override {}
    std::vector<Info> infos;
};

class UploadEstimatorTest : public ::testing::Test {
protected:
    UploadEstimatorTest() : estimator_([this] { return now_us_; }) { estimator_.Initialize(&observer_); }
    int64_t now_us_ = 1000;
    RecordingObserver observer_;
    UploadBitrateEstimator estimator_;
};

TEST_F(UploadEstimatorTest, ReportsOnlyAfterFiveSecondsThenRestartsThePeriod) {
    now_us_ += 4999999;
    ASSERT_TRUE(estimator_.OnSendData(1000, 100));
    EXPECT_TRUE(observer_.infos.empty());
    now_us_ += 1;
    ASSERT_TRUE(estimator_.OnSendData(1000, 100));
    ASSERT_EQ(observer_.infos.size(), 1u);
    now_us_ += 4999999;
    ASSERT_TRUE(estimator_.OnSendData(1000, 100));
    EXPECT_EQ(observer_.infos.size(), 1u);
}

TEST_F(UploadEstimatorTest, MainLineEstimateGrowsWithIdleShareOfThePeriod) {
    // 625000 bytes in 5 s with 1 s spent sending: (5 / 1) x (8 x 625000 / 1).
    ASSERT_TRUE(estimator_.OnSendData(625000, 1000000));
    now_us_ += 5000000;
    ASSERT_TRUE(estimator_.OnSendData(0, 0));
    ASSERT_EQ(observer_.infos.size(), 1u);
    EXPECT_DOUBLE_EQ(observer_.infos[0].bitrate, 25000000.0);
    EXPECT_DOUBLE_EQ(observer_.infos[0].ratio, 0.0);
    EXPECT_DOUBLE_EQ(observer_.infos[0].ratio_sc, 0.0);
}

TEST_F(UploadEstimatorTest, AssistantLinesGiveTheSmallestTimeoutRatio) {
    estimator_.SetViceSize(2);
    ASSERT_TRUE(estimator_.OnViceSendData(0, 500000, 0));
    ASSERT_TRUE(estimator_.OnViceTimeOut(500000, 0));  // 0.5
    ASSERT_TRUE(estimator_.OnViceSendData(0, 800000, 1));
    ASSERT_TRUE(estimator_.OnViceTimeOut(200000, 1));  // 0.2
    ASSERT_TRUE(estimator_.OnTimeOut(250000));
    ASSERT_TRUE(estimator_.OnSendData(0, 750000));
    now_us_ += 5000000;
    ASSERT_TRUE(estimator_.OnSendData(0, 0));
    ASSERT_EQ(observer_.infos.size(), 1u);
    EXPECT_DOUBLE_EQ(observer_.infos[0].ratio, 0.25);
    EXPECT_DOUBLE_EQ(observer_.infos[0].ratio_sc, 0.2);
}

TEST_F(UploadEstimatorTest, RefusesUnknownAssistantIndexAndUninitialisedUse) {
    estimator_.SetViceSize(1);
    vx_utility::testing::BufferLogCapture logs;
    EXPECT_FALSE(estimator_.OnViceSendData(100, 100, 1));
    EXPECT_FALSE(estimator_.OnViceTimeOut(100, 5));
    ASSERT_TRUE(estimator_.OnViceSendData(10, -5, 0));
    EXPECT_TRUE(logs.Has("duration_us = -5", vx_utility::LS_WARNING));
    estimator_.Finalize();
    EXPECT_FALSE(estimator_.OnSendData(1, 1));
    EXPECT_TRUE(logs.Has("non-init", vx_utility::LS_ERROR));
}

struct LossCase {
    const char* name;
    uint32_t drops, sends;
    int rounds;
    double expected;
};

TEST(LossBasedBandwidthEstimationTest, RatioFollowsLossWithinThePacersBounds) {
    const LossCase cases[] = {
        {"low loss raises by 8%", 1, 99, 1, 1.08},
        {"high loss multiplies by 1 - 0.7 x 0.2", 20, 80, 1, 0.86},
        {"at the low threshold holds", 4, 96, 1, 1.0},
        {"at the high threshold holds", 16, 84, 1, 1.0},
        {"nothing counted keeps the ratio", 0, 0, 1, 1.0},
        {"upper bound caps at 3.0", 0, 100, 30, 3.0},
        {"lower bound keeps 0.01", 100, 0, 30, 0.01},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LossBasedBandwidthEstimation est;
        est.SetBound(3.0, 0.01);
        est.SetThreshold(0.04, 0.16);
        double ratio = 0;
        for (int i = 0; i < c.rounds; ++i) {
            est.OnDrop(c.drops);
            est.OnSend(c.sends);
            ratio = est.GetAdjustRatio();
        }
        EXPECT_NEAR(ratio, c.expected, 1e-12);
    }
}

TEST(LossBasedBandwidthEstimationTest, DefaultsComeBackOnInitialize) {
    LossBasedBandwidthEstimation est;
    est.OnSend(100);
    EXPECT_NEAR(est.GetAdjustRatio(), 1.0, 1e-12);  // default upper bound 1.0
    est.SetBound(3.0, 0.01);
    est.OnSend(100);
    EXPECT_NEAR(est.GetAdjustRatio(), 1.08, 1e-12);
    est.Initialize();
    EXPECT_NEAR(est.GetAdjustRatio(), 1.0, 1e-12);
}

TEST(SendSideBandwidthEstimationTest, LossReportsMoveTheBitrate) {
    SendSideBandwidthEstimation est;
    vx_utility::testing::BufferLogCapture logs;
    est.SetSendBitrate(0);
    EXPECT_TRUE(logs.Has("invalid bitrate = 0", vx_utility::LS_ERROR));
    est.SetBitrates(300000, 10000, 0);
    EXPECT_EQ(est.GetMinBitrate(), 50000);
    // Low loss after the start phase: oldest window bitrate x 1.08 + 1000.
    est.UpdateReceiverBlock(0, 50, 20, 0);
    int bitrate = 0;
    est.CurrentEstimate(&bitrate, nullptr, nullptr);
    EXPECT_EQ(bitrate, 325000);
    // High loss: bitrate x (512 - 64) / 512, once per loss update.
    est.UpdateReceiverBlock(64, 50, 20, 3000);
    est.CurrentEstimate(&bitrate, nullptr, nullptr);
    EXPECT_EQ(bitrate, 325000 * 448 / 512);
    // A receiver estimate below the minimum is floored and warned about.
    est.UpdateReceiverEstimate(3100, 20000);
    est.CurrentEstimate(&bitrate, nullptr, nullptr);
    EXPECT_EQ(bitrate, 50000);
    EXPECT_TRUE(logs.Has("Estimated available bandwidth 20 kbps is below configured min bitrate 50 kbps.",
                         vx_utility::LS_WARNING));
}

}  // namespace
}  // namespace vxrtc
