#ifndef VXRTC_CONFIG_CONFIG_CENTER_H_
#define VXRTC_CONFIG_CONFIG_CENTER_H_

#include <json/json.h>

#include <cstdint>
#include <string>

namespace vxrtc {

// Optional developer settings read from "vxrtc_config.cfg" in the output
// folder. Holds the parsed document, or null when there is no usable file;
// a key of the wrong JSON type counts as absent.
class ConfigCenter : public Json::Value {
public:
    // A new, already loaded object owned by the caller.
    static ConfigCenter* GetConfigCenter();

    int32_t GetLoggingSeverity() const;
    bool IsPreferHWEncode() const;
    bool IsLocalNetworkRecordingEnabled() const;
    bool IsRemoteNetworkRecordingEnabled() const;
    bool IsLocalEncodedDataRecordingEnabled() const;
    std::string GetLocalNetworkRecordingFolderPath() const;
    std::string GetRemoteNetworkRecordingFolderPath() const;
    std::string GetLocalEncodedDataRecordingFolderPath() const;

private:
    ConfigCenter() = default;
    bool Load();
    bool GetBool(const char* key, bool fallback) const;
    std::string GetString(const char* key) const;
};

}  // namespace vxrtc

#endif  // VXRTC_CONFIG_CONFIG_CENTER_H_
