#include "vxrtc/config/config_center.h"

#include <fstream>
#include <iterator>
#include <string>

#include "vx_utility/fileutils.h"
#include "vx_utility/json/json_utils.h"
#include "vx_utility/logging.h"

namespace vxrtc {

namespace {

const char kConfigFileName[] = "vxrtc_config.cfg";

}  // namespace

ConfigCenter* ConfigCenter::GetConfigCenter() {
    ConfigCenter* center = new ConfigCenter();
    if (!center->Load()) {
        Json::Value& value = *center;
        value = Json::Value();
    }
    return center;
}

bool ConfigCenter::Load() {
    const std::string path = vx_utility::OutputPath() + kConfigFileName;
    if (!vx_utility::FileExists(path)) {
        return false;
    }
    VX_LOG(LS_WARNING) << "found the config file = " << path;
    std::ifstream file(path, std::ios::binary);
    std::string text;
    if (file) {
        text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    if (!file.good() && !file.eof()) {
        VX_LOG(LS_WARNING) << "failed in config_file.Read";
        return false;
    }
    // The text ends at the first zero byte.
    const std::string::size_type zero = text.find('\0');
    if (zero != std::string::npos) {
        text.resize(zero);
    }
    Json::Value& value = *this;
    const bool parsed = vx_utility::ParseJson(text.data(), text.data() + text.size(), &value);
    if (!parsed) {
        value = Json::Value();
        VX_LOG(LS_WARNING) << "failed in reader.parse";
        return false;
    }
    // Only an object is a configuration; anything else counts as no file.
    return value.isObject();
}

int32_t ConfigCenter::GetLoggingSeverity() const {
    if (!isObject()) {
        return vx_utility::LS_NONE;
    }
    const Json::Value& severity = (*this)["loggin_serverity"];
    if (!severity.isInt64() && !severity.isUInt64()) {
        return vx_utility::LS_NONE;
    }
    if (!severity.isInt() || severity.asInt() < 0 || severity.asInt() >= vx_utility::LS_NONE) {
        return vx_utility::LS_NONE;
    }
    return severity.asInt();
}

bool ConfigCenter::GetBool(const char* key, bool fallback) const {
    if (!isObject()) {
        return fallback;
    }
    const Json::Value& value = (*this)[key];
    return value.isBool() ? value.asBool() : fallback;
}

std::string ConfigCenter::GetString(const char* key) const {
    if (!isObject()) {
        return std::string();
    }
    const Json::Value& value = (*this)[key];
    return value.isString() ? value.asString() : std::string();
}

bool ConfigCenter::IsPreferHWEncode() const { return GetBool("prefer_hw_encode", true); }

bool ConfigCenter::IsLocalNetworkRecordingEnabled() const {
    return GetBool("enable_local_network_recording", false);
}

bool ConfigCenter::IsRemoteNetworkRecordingEnabled() const {
    return GetBool("enable_remote_network_recording", false);
}

bool ConfigCenter::IsLocalEncodedDataRecordingEnabled() const {
    return GetBool("enable_local_encoded_data_recording", false);
}

std::string ConfigCenter::GetLocalNetworkRecordingFolderPath() const {
    return GetString("local_network_recording_folder_path");
}

std::string ConfigCenter::GetRemoteNetworkRecordingFolderPath() const {
    return GetString("remote_network_recording_folder_path");
}

std::string ConfigCenter::GetLocalEncodedDataRecordingFolderPath() const {
    return GetString("local_encoded_data_recording_filename");
}

}  // namespace vxrtc
