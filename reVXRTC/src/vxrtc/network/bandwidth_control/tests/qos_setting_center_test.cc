#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "vx_utility/tests/buffer_log_capture.h"
#include "vxrtc/network/bandwidth_control/qos_setting_center.h"

namespace vxrtc {
namespace {

using vx_utility::LS_INFO;
using vx_utility::LS_WARNING;
using vx_utility::testing::BufferLogCapture;

QosIndexSetting Suggest(uint32_t qvi, uint32_t qai, uint32_t qdi, uint32_t qvi_v, uint32_t qai_loopback) {
    return QosIndexSetting{qvi, qai, qdi, qvi_v, qai_loopback};
}

TEST(QosSettingCenterTest, StartsFromTheDefaults) {
    QosSettingCenter center;
    BufferLogCapture logs;
    unsigned qvi, qdi, qai, qai_lb;
    center.GetQosIndex(qvi, qdi, qai, qai_lb);
    EXPECT_EQ(qvi, 400u);
    EXPECT_EQ(qdi, 400u);
    EXPECT_EQ(qai, 300u);
    EXPECT_EQ(qai_lb, 300u);
    unsigned bitrate = 0, fps = 0, key = 7;
    ASSERT_TRUE(center.GetWebcamQuality(false, bitrate, fps));
    EXPECT_EQ(bitrate, 400u);
    EXPECT_EQ(fps, 24u);
    bitrate = 7;
    EXPECT_FALSE(center.GetDesktopQuality(bitrate, fps, key));
    EXPECT_TRUE(logs.Has("desktop qdi not set", LS_WARNING));
    EXPECT_EQ(bitrate, 7u);
    ASSERT_TRUE(center.GetMicrophoneQuality(false, bitrate));
    EXPECT_EQ(bitrate, 32u);
    EXPECT_EQ(center.GetLowestWebcamkBitrate(), 150u);
    EXPECT_EQ(center.GetLowestDesktopkBitrate(), 500u);
}

struct RefusedSuggestion {
    QosIndexSetting setting;
    const char* text;
};

TEST(QosSettingCenterTest, RefusesIndexesOutsideTheTables) {
    const RefusedSuggestion cases[] = {
        {Suggest(700, 300, 400, 400, 300), "invalid qvi = 700"},
        {Suggest(400, 150, 400, 400, 300), "invalid qai = 150"},
        {Suggest(400, 300, 0, 400, 300), "invalid qdi = 0"},
        {Suggest(400, 300, 400, 4294967295u, 300), "invalid qvi_v = 4294967295"},
        {Suggest(400, 300, 400, 400, 150), "invalid qai_v = 150"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        QosSettingCenter center;
        BufferLogCapture logs;
        EXPECT_FALSE(center.SetQosIndex(c.setting));
        EXPECT_TRUE(logs.Has(c.text, LS_WARNING));
        EXPECT_EQ(center.current_qvi(), 400u);
        EXPECT_EQ(center.current_qai(), 300u);
        EXPECT_EQ(center.config().webcam_bitrate_kbps, 400u);
    }
}

// One row per edge case: a setup on a fresh center, then the value it must give.
struct QosCase {
    const char* name;
    std::function<uint32_t(QosSettingCenter&)> run;
    uint32_t expected;
};

TEST(QosSettingCenterTest, TablesAndStepRules) {
    const QosCase cases[] = {
        {"higher suggestion after the previous one was reached",
         [](QosSettingCenter& c) {
             c.SetQosIndex(Suggest(600, 300, 400, 400, 300));
             return c.current_qvi();
         },
         600},
        {"repeated higher suggestion after a downgrade stays",
         [](QosSettingCenter& c) {
             c.SetQosIndex(Suggest(600, 300, 400, 600, 300));
             c.DowngradeQos(true, false, false, false, 330);
             c.SetQosIndex(Suggest(600, 300, 400, 600, 300));
             return c.current_qvi();
         },
         300},
        {"lower suggestion after a downgrade applies",
         [](QosSettingCenter& c) {
             c.SetQosIndex(Suggest(600, 300, 400, 600, 300));
             c.DowngradeQos(true, false, false, false, 330);
             c.SetQosIndex(Suggest(200, 300, 400, 600, 300));
             return c.current_qvi();
         },
         200},
        {"loopback microphone row",
         [](QosSettingCenter& c) {
             c.SetQosIndex(Suggest(400, 300, 400, 400, 500));
             return c.config().microphone_bitrate * 1000 + c.config().microphone_bitrate_on_voice_active;
         },
         32 * 1000 + 64},
        {"webcam steps up by one towards the suggestion",
         [](QosSettingCenter& c) {
             c.SetQosIndex(Suggest(600, 300, 400, 600, 300));
             c.DowngradeQos(true, false, false, false, 330);
             c.UpgradeQos(true, false, false);
             return c.current_qvi();
         },
         400},
        {"both active below the desktop suggestion: only the desktop rises",
         [](QosSettingCenter& c) {
             c.SetQosIndex(Suggest(600, 300, 600, 600, 300));
             c.DowngradeQos(false, true, false, false, 600);
             c.UpgradeQos(true, true, false);
             return c.current_qdi() * 1000 + c.current_qvi();
         },
         300 * 1000 + 600},
        {"webcam fit at 330 kbit/s", [](QosSettingCenter& c) {
             c.SetQosIndex(Suggest(600, 300, 400, 600, 300));
             c.DowngradeQos(true, false, false, false, 330);
             return c.current_qvi();
         }, 300},
        {"webcam fit at exactly 300 kbit/s", [](QosSettingCenter& c) {
             c.SetQosIndex(Suggest(600, 300, 400, 600, 300));
             c.DowngradeQos(true, false, false, false, 300);
             return c.current_qvi();
         }, 300},
        {"webcam fit at 120 kbit/s floors at 100", [](QosSettingCenter& c) {
             c.DowngradeQos(true, false, false, false, 120);
             return c.current_qvi();
         }, 100},
        {"webcam fit capped by a suggestion of 200", [](QosSettingCenter& c) {
             c.SetQosIndex(Suggest(200, 300, 400, 200, 300));
             c.DowngradeQos(true, false, false, false, 330);
             return c.current_qvi();
         }, 200},
        {"desktop fit at 1000 kbit/s", [](QosSettingCenter& c) {
             c.DowngradeQos(false, true, false, false, 1000);
             return c.current_qdi();
         }, 300},
        {"desktop fit with 52 kbit/s reserved for audio", [](QosSettingCenter& c) {
             c.DowngradeQos(false, true, false, true, 1000);
             return c.current_qdi();
         }, 200},
        {"webcam estimate level 1 from 300", [](QosSettingCenter& c) {
             c.SetQosIndex(Suggest(600, 300, 400, 600, 300));
             c.DowngradeQos(true, false, false, false, 330);
             unsigned out = 0;
             c.GetWebcamEstimateQuality(false, out, 1);
             return out;
         }, 350},
        {"webcam estimate level 2 from 300", [](QosSettingCenter& c) {
             c.SetQosIndex(Suggest(600, 300, 400, 600, 300));
             c.DowngradeQos(true, false, false, false, 330);
             unsigned out = 0;
             c.GetWebcamEstimateQuality(false, out, 2);
             return out;
         }, 400},
        {"webcam estimate at 600 stays", [](QosSettingCenter& c) {
             c.SetQosIndex(Suggest(600, 300, 400, 600, 300));
             c.DowngradeQos(true, false, false, false, 330);
             c.SetQosConfig(QosConfigSetting{600, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true);
             unsigned out = 0;
             c.GetWebcamEstimateQuality(false, out, 2);
             return out;
         }, 600},
        {"webcam estimate of an unknown rate uses row 100", [](QosSettingCenter& c) {
             c.SetQosIndex(Suggest(600, 300, 400, 600, 300));
             c.DowngradeQos(true, false, false, false, 330);
             c.SetQosConfig(QosConfigSetting{123, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true);
             unsigned out = 0;
             c.GetWebcamEstimateQuality(false, out, 2);
             return out;
         }, 200},
        {"desktop estimate: first row with 500 wins", [](QosSettingCenter& c) {
             c.SetQosIndex(Suggest(400, 300, 600, 400, 300));
             c.DowngradeQos(false, true, false, false, 600);
             unsigned out = 0;
             c.GetDesktopEstimateQuality(out, 2);
             return out;
         }, 500},
        {"server config changes only the non-zero field", [](QosSettingCenter& c) {
             QosConfigSetting s{};
             s.desktop_bitrate = 900;
             c.SetQosConfig(s, true);
             c.SetQosIndex(Suggest(200, 300, 200, 200, 300));
             return c.config().desktop_bitrate * 1000 + c.config().webcam_bitrate_kbps;
         }, 900 * 1000 + 400},
        {"UpgradeQos reloads the desktop row under a server config", [](QosSettingCenter& c) {
             QosConfigSetting s{};
             s.desktop_bitrate = 900;
             c.SetQosConfig(s, true);
             c.UpgradeQos(false, true, false);
             return c.config().desktop_bitrate;
         }, 1200},
        {"force low-res desktop", [](QosSettingCenter& c) {
             c.ForceLowResDesktop(false);
             return c.current_qdi() * 100000 + c.config().desktop_bitrate * 10 + c.config().desktop_framerate;
         }, 100 * 100000 + 5000 + 1},
        {"release low-res desktop with a suggestion of 600", [](QosSettingCenter& c) {
             c.SetQosIndex(Suggest(400, 300, 600, 400, 300));
             c.ForceLowResDesktop(true);
             return c.current_qdi() * 100000 + c.config().desktop_bitrate * 10 + c.config().desktop_framerate;
         }, 300 * 100000 + 10000 + 12},
        {"reset desktop with a suggestion of 600", [](QosSettingCenter& c) {
             c.SetQosIndex(Suggest(400, 300, 600, 400, 300));
             c.ResetDesktopToDefault();
             return c.current_qdi();
         }, 400},
        {"reset desktop with a suggestion of 200", [](QosSettingCenter& c) {
             c.SetQosIndex(Suggest(400, 300, 200, 400, 300));
             c.ResetDesktopToDefault();
             return c.current_qdi();
         }, 200},
        {"table switch to 1 gives 320x180 and no pending change", [](QosSettingCenter& c) {
             c.SetWebcamQoSIndex(1);
             unsigned w = 0, h = 0;
             bool down = false;
             const bool need = c.CheckIfNeedSwitchWebcamRes(true, w, h, down);
             return w * 10000 + h * 10 + (need ? 1 : 0) + (down ? 2 : 0);
         }, 320 * 10000 + 1800},
        {"ten severe steps at the floor ask for table 1 (from 400: 3 to reach it)", [](QosSettingCenter& c) {
             for (int i = 0; i < 12; ++i) c.SetCurrentUploadQuality(2, true, false, true);
             return c.current_qvi() * 10 + c.pending_webcam_qos_idx();
         }, 1001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QosSettingCenter center;
        center.Initialize();
        EXPECT_EQ(c.run(center), c.expected);
    }
}

TEST(QosSettingCenterTest, ServerConfigSkipsTheIndexReload) {
    QosSettingCenter center;
    BufferLogCapture logs;
    QosConfigSetting s{};
    s.desktop_bitrate = 900;
    center.SetQosConfig(s, true);
    ASSERT_TRUE(center.SetQosIndex(Suggest(200, 300, 200, 200, 300)));
    EXPECT_TRUE(logs.Has("Skip Qos index setting due to server config enabled.", LS_INFO));
    center.Initialize();
    EXPECT_EQ(center.config().desktop_bitrate, 900u);
}

}  // namespace
}  // namespace vxrtc
