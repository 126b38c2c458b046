// The exported entry points, called through the shared library.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "reVXRTC/src/vxrtc/network/tests/test_support.h"
#include "vx_utility/tests/fs_test_support.h"
#include "vxrtc/api/VXRTC.h"

namespace {

// One process, so the first create call below is the library's first.
TEST(EntryPointsTest, FirstCallSetsTagAndConsoleThresholdFromTheConfigFile) {
    vx_utility::testing_support::ScopedTempDir dir;
    ASSERT_TRUE(dir.ok());
    vx_utility::testing_support::ScopedChdir chdir(dir.path());
    std::filesystem::create_directories(dir.Join("out"));
    std::ofstream(dir.Join("out/vxrtc_config.cfg")) << "{\"loggin_serverity\": 3}";

    // Installed in the library through its entry, not in this program.
    vxrtc::test::CapturingSink sink;
    ASSERT_TRUE(SetLogSink(&sink));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(CreateInstance(nullptr));
    const std::string console = testing::internal::GetCapturedStderr();
    // Errors reach the console at threshold 3; the "In" line does not.
    EXPECT_NE(console.find("parameters are nullptr"), std::string::npos) << console;
    EXPECT_EQ(console.find("[INFO]"), std::string::npos) << console;
    EXPECT_NE(sink.text().find("[vxrtc]"), std::string::npos) << sink.text();

    // The file is not read again for the threshold.
    std::ofstream(dir.Join("out/vxrtc_config.cfg")) << "{\"loggin_serverity\": 5}";
    vxrtc::PeerConnectionConductor* conductor = nullptr;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(CreateInstance(&conductor));
    ASSERT_NE(conductor, nullptr);
    EXPECT_TRUE(ReleaseInstance(conductor));
    EXPECT_FALSE(ReleaseInstance(nullptr));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("parameters are nullptr"), std::string::npos);

    vxrtc::RecordingPlayer* player = nullptr;
    ASSERT_TRUE(CreateRecordingPlayer(&player));
    ASSERT_NE(player, nullptr);
    EXPECT_TRUE(ReleaseRecordingPlayer(player));
    EXPECT_FALSE(CreateRecordingPlayer(nullptr));
    EXPECT_FALSE(ReleaseRecordingPlayer(nullptr));
    ASSERT_TRUE(SetLogSink(nullptr));
}

}  // namespace
