#ifndef VXRTC_NETWORK_BANDWIDTH_CONTROL_QOS_SETTING_CENTER_H_
#define VXRTC_NETWORK_BANDWIDTH_CONTROL_QOS_SETTING_CENTER_H_

#include <cstdint>
#include <map>
#include <utility>

namespace vxrtc {

// A quality index (100..600, step 100), ordered as a signed number.
template <typename Tag>
struct QualityIndex {
    uint32_t index = 0;
    QualityIndex() = default;
    QualityIndex(uint32_t value) : index(value) {}  // NOLINT: indexes travel as plain numbers
    bool operator<(const QualityIndex& other) const {
        return static_cast<int32_t>(index) < static_cast<int32_t>(other.index);
    }
};
struct QualityVideoTag {};
struct QualityDesktopTag {};
struct QualityAudioTag {};
using QualityVideoIndex = QualityIndex<QualityVideoTag>;
using QualityDesktopIndex = QualityIndex<QualityDesktopTag>;
using QualityAudioIndex = QualityIndex<QualityAudioTag>;

using WebcamQoSTableIndex = uint32_t;
using QUALITY_UPGRADE_LEVEL = uint32_t;

struct QosIndexSetting {
    uint32_t qvi;
    uint32_t qai;
    uint32_t qdi;
    uint32_t qvi_v;
    uint32_t qai_loopback;
};
static_assert(sizeof(QosIndexSetting) == 20, "relay message 110 carries five words");

struct QosConfigSetting {
    uint32_t webcam_bitrate_kbps;
    uint32_t webcam_bitrate_on_voice_active;
    uint32_t webcam_framerate;
    uint32_t webcam_framerate_on_voice_active;
    uint32_t webcam_width;
    uint32_t webcam_height;
    uint32_t webcam_resolution_profile;
    uint32_t desktop_bitrate;
    uint32_t desktop_framerate;
    uint32_t desktop_key_interval;
    uint32_t desktop_width;
    uint32_t desktop_height;
    uint32_t desktop_resolution_profile;
    uint32_t microphone_bitrate;
    uint32_t microphone_bitrate_on_voice_active;
    uint32_t packet_size;
};
static_assert(sizeof(QosConfigSetting) == 64, "sixteen words, in wire order");

// Upload quality of the webcam, desktop and microphone streams, from the
// quality tables and the relay's suggestion. No lock: the user serialises.
class QosSettingCenter {
public:
    struct DesktopQualityElement {
        uint32_t width;
        uint32_t height;
        uint32_t bitrate;
        uint32_t framerate;
        uint32_t key_interval;
    };
    using WebcamTable = std::map<QualityVideoIndex, std::pair<uint32_t, uint32_t>>;
    using DesktopTable = std::map<QualityDesktopIndex, DesktopQualityElement>;
    using AudioTable = std::map<QualityAudioIndex, uint32_t>;

    QosSettingCenter();
    ~QosSettingCenter();

    bool Initialize();
    bool Finailize();

    bool SetQosIndex(const QosIndexSetting& setting);
    bool SetQosConfig(const QosConfigSetting& config_setting, const bool& is_enable);
    bool SetDesktopQosIndex(const QualityDesktopIndex& qdi);
    void SetWebcamQoSIndex(WebcamQoSTableIndex index);
    bool ModifyDesktopQualityTable(const QualityDesktopIndex& qdi, const unsigned& width, const unsigned& height,
                                   const unsigned& bitrate, const unsigned& framerate, const unsigned& key_interval);

    bool GetWebcamQuality(bool on_voice_active, unsigned& bitrate_kbps, unsigned& framerate);
    bool GetDesktopQuality(unsigned& bitrate_kbps, unsigned& framerate, unsigned& key_interval);
    bool GetDesktopResolution(unsigned& width, unsigned& height);
    bool GetMicrophoneQuality(bool on_voice_active, unsigned& bitrate_kbps);
    void GetQosIndex(unsigned& qvi, unsigned& qdi, unsigned& qai, unsigned& qai_loopback);
    unsigned GetLowestWebcamkBitrate();
    unsigned GetLowestDesktopkBitrate();
    bool GetIsDowngradeAudio() { return false; }
    bool CheckIfNeedSwitchWebcamRes(bool check, unsigned& width, unsigned& height, bool& downgrade);

    bool GetWebcamEstimateQuality(bool on_voice_active, unsigned& bitrate_kbps, QUALITY_UPGRADE_LEVEL level);
    bool GetDesktopEstimateQuality(unsigned& bitrate_kbps, QUALITY_UPGRADE_LEVEL level);
    bool GetMicrophoneEstimateQuality(bool on_voice_active, unsigned& bitrate_kbps, QUALITY_UPGRADE_LEVEL level);

    void UpgradeQos(bool is_webcam_active, bool is_desktop_active, bool is_mic_active);
    void DowngradeQos(bool is_webcam_active, bool is_desktop_active, bool is_mic_active, bool reserve_audio,
                      double upload_kbps);
    bool CheckIsReachServerSuggestQos(bool is_webcam_active, bool is_desktop_active, bool is_mic_active);
    bool ForceLowResDesktop(bool restore);
    void ResetDesktopToDefault();
    void UpdateConfigSetting();

    bool SetCurrentUploadQuality(const unsigned& level, bool is_webcam_active, bool is_desktop_active,
                                 bool allow_table_switch);
    void UpgradeClientQos(bool is_webcam_active, bool is_desktop_active, bool allow_table_switch);
    void UpgradeClientWebCamQos(bool allow_table_switch, const unsigned& suggest_qvi, const unsigned& suggest_qvi_v,
                                unsigned& qvi, unsigned& qvi_v);
    void DowngradeClientQos(bool is_webcam_active, bool is_desktop_active);
    bool GetIsQoSDowngraded(bool is_webcam_active, bool is_desktop_active, bool& at_floor);

    // The current webcam quality's rate and frame rate in each webcam table,
    // keyed by table index (0: 640 x 360, 1: 320 x 180, 2: 192 x 108).
    WebcamTable WebcamRatesPerTableIndex() const;
    const QosConfigSetting& config() const { return config_; }
    uint32_t current_qvi() const { return current_qvi_; }
    uint32_t current_qvi_v() const { return current_qvi_v_; }
    uint32_t current_qdi() const { return current_qdi_; }
    uint32_t current_qai() const { return current_qai_; }
    WebcamQoSTableIndex webcam_qos_idx() const { return webcam_qos_idx_; }
    WebcamQoSTableIndex pending_webcam_qos_idx() const { return pending_webcam_qos_idx_; }

    // Audio upload configuration of relay message 285; the conductor's own.
    bool is_enable_DTX = false;
    bool is_enable_CBR = true;
    uint32_t drop_rate = 0;

private:
    bool InitializeQualityTable();
    void ResetConfig();
    const WebcamTable& ActiveWebcamTable() const;
    std::pair<uint32_t, uint32_t> WebcamRow(uint32_t index) const;
    DesktopQualityElement DesktopRow(uint32_t index) const;
    uint32_t AudioRow(uint32_t index) const;
    void LoadWebcamRows();
    void LoadDesktopRow(const DesktopQualityElement& row);
    void LogIndexes() const;
    void WebcamStepUp();
    void DesktopStepUp();
    void ClientStepDown(bool is_webcam_active, bool is_desktop_active);
    template <typename Table>
    uint32_t FitTable(const Table& table, double reservation, double upload_kbps) const;

    bool inited_ = false;
    bool desktop_qdi_set_ = false;
    QosConfigSetting config_;
    WebcamTable webcam_tables_[3];
    DesktopTable desktop_table_;
    AudioTable audio_table_;
    uint32_t suggest_qvi = 400;
    uint32_t suggest_qvi_v = 400;
    uint32_t suggest_qdi = 400;
    uint32_t suggest_qai = 400;
    uint32_t suggest_qai_loopback = 300;
    uint32_t current_qvi_ = 400;
    uint32_t current_qvi_v_ = 400;
    uint32_t current_qdi_ = 400;
    uint32_t current_qai_ = 300;
    uint32_t downgrade_count_ = 0;
    uint32_t upgrade_count_ = 0;
    WebcamQoSTableIndex webcam_qos_idx_ = 0;
    WebcamQoSTableIndex pending_webcam_qos_idx_ = 0;
    bool server_config_enabled_ = false;
    uint32_t lowest_qvi_count_ = 0;
};

}  // namespace vxrtc

#endif  // VXRTC_NETWORK_BANDWIDTH_CONTROL_QOS_SETTING_CENTER_H_
