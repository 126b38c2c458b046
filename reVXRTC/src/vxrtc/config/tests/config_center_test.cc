#include "vxrtc/config/config_center.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "vx_utility/tests/buffer_log_capture.h"
#include "vx_utility/tests/fs_test_support.h"

namespace vxrtc {
namespace {

using vx_utility::testing::BufferLogCapture;
using vx_utility::testing_support::ScopedChdir;
using vx_utility::testing_support::ScopedTempDir;

struct ConfigCase {
    const char* name;
    bool write_file;
    std::string content;
    int32_t severity;
    bool prefer_hw;
    bool local_network_recording;
    std::string local_folder;
    const char* warning;  // expected warning line, or null for none
};

class ConfigCenterTest : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(ConfigCenterTest, ReadsSettingsOrDefaults) {
    const ConfigCase& c = GetParam();
    ScopedTempDir dir;
    ASSERT_TRUE(dir.ok());
    ScopedChdir chdir(dir.path());
    if (c.write_file) {
        std::filesystem::create_directories(dir.Join("out"));
        std::ofstream file(dir.Join("out/vxrtc_config.cfg"), std::ios::binary);
        file.write(c.content.data(), static_cast<std::streamsize>(c.content.size()));
    }
    BufferLogCapture log;
    std::unique_ptr<ConfigCenter> center(ConfigCenter::GetConfigCenter());
    ASSERT_NE(center, nullptr);
    EXPECT_EQ(center->GetLoggingSeverity(), c.severity);
    EXPECT_EQ(center->IsPreferHWEncode(), c.prefer_hw);
    EXPECT_EQ(center->IsLocalNetworkRecordingEnabled(), c.local_network_recording);
    EXPECT_FALSE(center->IsRemoteNetworkRecordingEnabled());
    EXPECT_FALSE(center->IsLocalEncodedDataRecordingEnabled());
    EXPECT_EQ(center->GetLocalNetworkRecordingFolderPath(), c.local_folder);
    EXPECT_EQ(center->GetRemoteNetworkRecordingFolderPath(), "");
    EXPECT_EQ(center->GetLocalEncodedDataRecordingFolderPath(), "");
    EXPECT_EQ(log.Has("found the config file = ", vx_utility::LS_WARNING), c.write_file);
    if (c.warning != nullptr) {
        EXPECT_TRUE(log.Has(c.warning, vx_utility::LS_WARNING));
    } else {
        EXPECT_FALSE(log.Has("failed in", vx_utility::LS_WARNING));
    }
}

const ConfigCase kCases[] = {
    {"absent", false, "", 5, true, false, "", nullptr},
    {"valid", true,
     "// tuned for support\n{\"loggin_serverity\": 3, \"prefer_hw_encode\": false,"
     " \"enable_local_network_recording\": true, \"local_network_recording_folder_path\": \"/tmp/rec\"}",
     3, false, true, "/tmp/rec", nullptr},
    {"severity_zero", true, "{\"loggin_serverity\": 0}", 0, true, false, "", nullptr},
    {"severity_too_high", true, "{\"loggin_serverity\": 7}", 5, true, false, "", nullptr},
    {"severity_exactly_none", true, "{\"loggin_serverity\": 5}", 5, true, false, "", nullptr},
    {"severity_negative", true, "{\"loggin_serverity\": -1}", 5, true, false, "", nullptr},
    {"severity_huge", true, "{\"loggin_serverity\": 4294967298}", 5, true, false, "", nullptr},
    {"wrong_types", true,
     "{\"loggin_serverity\": \"2\", \"prefer_hw_encode\": 0, \"enable_local_network_recording\": \"true\","
     " \"local_network_recording_folder_path\": 12}",
     5, true, false, "", nullptr},
    {"severity_float", true, "{\"loggin_serverity\": 2.5}", 5, true, false, "", nullptr},
    {"empty_file", true, "", 5, true, false, "", "failed in reader.parse"},
    {"deep_nesting", true, std::string(20000, '['), 5, true, false, "", "failed in reader.parse"},
    {"not_json", true, "{loggin_serverity: 3", 5, true, false, "", "failed in reader.parse"},
    {"array_top_level", true, "[1, 2]", 5, true, false, "", nullptr},
    {"number_top_level", true, "3", 5, true, false, "", nullptr},
    {"zero_byte_inside", true, std::string("{\"loggin_serverity\": 1}\0garbage", 31), 1, true, false, "",
     nullptr},
};

INSTANTIATE_TEST_SUITE_P(Files, ConfigCenterTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ConfigCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vxrtc
