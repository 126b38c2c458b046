#include "vxrtc/network/bandwidth_control/qos_setting_center.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "vx_utility/logging.h"

namespace vxrtc {
namespace {

constexpr uint32_t kStep = 100;
constexpr uint32_t kLowestIndex = 100;
constexpr uint32_t kHighestIndex = 600;

const QosConfigSetting kDefaultConfig = {400, 400, 24, 24, 640, 360, 2, 1200, 24, 2, 1280, 720, 3, 32, 32, 1400};

template <typename Table>
bool HasKey(const Table& table, uint32_t index) {
    return table.find(index) != table.end();
}

}  // namespace

QosSettingCenter::QosSettingCenter() : config_(kDefaultConfig) { InitializeQualityTable(); }

QosSettingCenter::~QosSettingCenter() {
    Finailize();
    for (auto& table : webcam_tables_) table.clear();
    desktop_table_.clear();
    audio_table_.clear();
}

bool QosSettingCenter::InitializeQualityTable() {
    static const uint32_t kWebcam[3][6][2] = {
        {{150, 15}, {200, 15}, {300, 15}, {400, 24}, {500, 24}, {600, 24}},
        {{75, 15}, {100, 15}, {200, 15}, {250, 15}, {300, 15}, {350, 15}},
        {{20, 2}, {40, 4}, {50, 6}, {60, 8}, {70, 10}, {90, 10}},
    };
    static const uint32_t kDesktop[6][2] = {{500, 1}, {500, 3}, {1000, 12}, {1200, 15}, {1600, 24}, {2000, 24}};
    static const uint32_t kAudio[6] = {16, 20, 32, 48, 64, 96};
    for (uint32_t row = 0; row < 6; ++row) {
        const uint32_t index = kStep * (row + 1);
        for (uint32_t t = 0; t < 3; ++t)
            webcam_tables_[t].emplace(index, std::make_pair(kWebcam[t][row][0], kWebcam[t][row][1]));
        desktop_table_.emplace(index, DesktopQualityElement{1280, 720, kDesktop[row][0], kDesktop[row][1], 2});
        audio_table_.emplace(index, kAudio[row]);
    }
    return true;
}

void QosSettingCenter::ResetConfig() {
    if (server_config_enabled_) return;
    const uint32_t key_interval = config_.desktop_key_interval;
    config_ = kDefaultConfig;
    config_.desktop_key_interval = key_interval;
}

bool QosSettingCenter::Initialize() {
    Finailize();
    inited_ = true;
    return true;
}

bool QosSettingCenter::Finailize() {
    inited_ = false;
    desktop_qdi_set_ = false;
    is_enable_DTX = false;
    is_enable_CBR = true;
    ResetConfig();
    return true;
}

const QosSettingCenter::WebcamTable& QosSettingCenter::ActiveWebcamTable() const {
    if (webcam_qos_idx_ == 1 || webcam_qos_idx_ == 2) return webcam_tables_[webcam_qos_idx_];
    return webcam_tables_[0];
}

QosSettingCenter::WebcamTable QosSettingCenter::WebcamRatesPerTableIndex() const {
    WebcamTable rates;
    for (uint32_t t = 0; t < 3; ++t) {
        auto it = webcam_tables_[t].find(current_qvi_);
        if (it != webcam_tables_[t].end()) rates.emplace(t, it->second);
    }
    return rates;
}

std::pair<uint32_t, uint32_t> QosSettingCenter::WebcamRow(uint32_t index) const {
    const auto& table = ActiveWebcamTable();
    auto it = table.find(index);
    return it == table.end() ? std::make_pair(0u, 0u) : it->second;
}

QosSettingCenter::DesktopQualityElement QosSettingCenter::DesktopRow(uint32_t index) const {
    auto it = desktop_table_.find(index);
    return it == desktop_table_.end() ? DesktopQualityElement{0, 0, 0, 0, 0} : it->second;
}

uint32_t QosSettingCenter::AudioRow(uint32_t index) const {
    auto it = audio_table_.find(index);
    return it == audio_table_.end() ? 0 : it->second;
}

void QosSettingCenter::LoadWebcamRows() {
    const auto webcam_row = WebcamRow(current_qvi_);
    const auto voice_row = WebcamRow(current_qvi_v_);
    config_.webcam_bitrate_kbps = webcam_row.first;
    config_.webcam_framerate = webcam_row.second;
    config_.webcam_bitrate_on_voice_active = voice_row.first;
    config_.webcam_framerate_on_voice_active = voice_row.second;
}

void QosSettingCenter::LoadDesktopRow(const DesktopQualityElement& row) {
    config_.desktop_bitrate = row.bitrate;
    config_.desktop_framerate = row.framerate;
    config_.desktop_key_interval = row.key_interval;
    config_.desktop_width = row.width;
    config_.desktop_height = row.height;
}

bool QosSettingCenter::SetQosIndex(const QosIndexSetting& setting) {
    const auto& webcam = ActiveWebcamTable();
    if (!HasKey(webcam, setting.qvi)) {
        VX_LOGF(LS_WARNING, "invalid qvi = %u", setting.qvi);
        return false;
    }
    if (!HasKey(audio_table_, setting.qai)) {
        VX_LOGF(LS_WARNING, "invalid qai = %u", setting.qai);
        return false;
    }
    if (!HasKey(desktop_table_, setting.qdi)) {
        VX_LOGF(LS_WARNING, "invalid qdi = %u", setting.qdi);
        return false;
    }
    if (!HasKey(webcam, setting.qvi_v)) {
        VX_LOGF(LS_WARNING, "invalid qvi_v = %u", setting.qvi_v);
        return false;
    }
    if (!HasKey(audio_table_, setting.qai_loopback)) {
        VX_LOGF(LS_WARNING, "invalid qai_v = %u", setting.qai_loopback);
        return false;
    }
    // A lower suggestion applies at once; a higher one only once the previous
    // one was reached (otherwise UpgradeQos climbs to it).
    auto follow = [](uint32_t& current, uint32_t previous, uint32_t suggested) {
        if (current == previous || static_cast<int32_t>(suggested) <= static_cast<int32_t>(current))
            current = suggested;
    };
    follow(current_qvi_, suggest_qvi, setting.qvi);
    follow(current_qvi_v_, suggest_qvi_v, setting.qvi_v);
    follow(current_qdi_, suggest_qdi, setting.qdi);
    current_qai_ = setting.qai;
    suggest_qvi = setting.qvi;
    suggest_qvi_v = setting.qvi_v;
    suggest_qdi = setting.qdi;
    suggest_qai = setting.qai;
    suggest_qai_loopback = setting.qai_loopback;
    desktop_qdi_set_ = true;
    if (server_config_enabled_) {
        VX_LOG(LS_INFO) << "Skip Qos index setting due to server config enabled.";
        return true;
    }
    LoadWebcamRows();
    LoadDesktopRow(DesktopRow(current_qdi_));
    config_.microphone_bitrate = AudioRow(current_qai_);
    config_.microphone_bitrate_on_voice_active = AudioRow(setting.qai_loopback);
    return true;
}

bool QosSettingCenter::SetQosConfig(const QosConfigSetting& config_setting, const bool& is_enable) {
    server_config_enabled_ = is_enable;
    if (!is_enable) return true;
    uint32_t in[16];
    uint32_t out[16];
    std::memcpy(in, &config_setting, sizeof in);
    std::memcpy(out, &config_, sizeof out);
    // packet_size (the last field) is never taken from the server here.
    for (int field = 0; field < 15; ++field) {
        if (in[field] != 0) out[field] = in[field];
    }
    std::memcpy(&config_, out, sizeof out);
    return true;
}

bool QosSettingCenter::SetDesktopQosIndex(const QualityDesktopIndex& qdi) {
    desktop_qdi_set_ = true;
    if (!HasKey(desktop_table_, qdi.index)) {
        VX_LOGF(LS_WARNING, "invalid qdi = %u", qdi.index);
        return false;
    }
    if (server_config_enabled_) {
        VX_LOG(LS_INFO) << "Skip desktop QoS index setting due to server config enabled.";
        return true;
    }
    LoadDesktopRow(DesktopRow(qdi.index));
    return true;
}

void QosSettingCenter::SetWebcamQoSIndex(WebcamQoSTableIndex index) {
    VX_LOG(LS_INFO) << "webcam_qos_idx_ = " << index;
    webcam_qos_idx_ = index;
    pending_webcam_qos_idx_ = index;
    if (server_config_enabled_) {
        VX_LOG(LS_INFO) << "Skip webcam QoS index setting due to server config enabled.";
        return;
    }
    LoadWebcamRows();
}

bool QosSettingCenter::ModifyDesktopQualityTable(const QualityDesktopIndex& qdi, const unsigned& width,
                                                 const unsigned& height, const unsigned& bitrate,
                                                 const unsigned& framerate, const unsigned& key_interval) {
    auto it = desktop_table_.find(qdi);
    if (it == desktop_table_.end()) {
        VX_LOGF(LS_WARNING, "invalid qdi = %u", qdi.index);
        return false;
    }
    it->second = DesktopQualityElement{width, height, bitrate, framerate, key_interval};
    return true;
}

bool QosSettingCenter::GetWebcamQuality(bool on_voice_active, unsigned& bitrate_kbps, unsigned& framerate) {
    bitrate_kbps = on_voice_active ? config_.webcam_bitrate_on_voice_active : config_.webcam_bitrate_kbps;
    framerate = on_voice_active ? config_.webcam_framerate_on_voice_active : config_.webcam_framerate;
    return true;
}

bool QosSettingCenter::GetDesktopQuality(unsigned& bitrate_kbps, unsigned& framerate, unsigned& key_interval) {
    if (!desktop_qdi_set_) {
        VX_LOG(LS_WARNING) << "desktop qdi not set";
        return false;
    }
    bitrate_kbps = config_.desktop_bitrate;
    framerate = config_.desktop_framerate;
    key_interval = config_.desktop_key_interval;
    return true;
}

bool QosSettingCenter::GetDesktopResolution(unsigned& width, unsigned& height) {
    if (!desktop_qdi_set_) {
        VX_LOG(LS_WARNING) << "desktop qdi not set";
        return false;
    }
    width = config_.desktop_width;
    height = config_.desktop_height;
    return true;
}

bool QosSettingCenter::GetMicrophoneQuality(bool on_voice_active, unsigned& bitrate_kbps) {
    bitrate_kbps = on_voice_active ? config_.microphone_bitrate_on_voice_active : config_.microphone_bitrate;
    return true;
}

void QosSettingCenter::GetQosIndex(unsigned& qvi, unsigned& qdi, unsigned& qai, unsigned& qai_loopback) {
    qvi = current_qvi_;
    qdi = current_qdi_;
    qai = current_qai_;
    qai_loopback = suggest_qai_loopback;
}

unsigned QosSettingCenter::GetLowestWebcamkBitrate() { return WebcamRow(kLowestIndex).first; }

unsigned QosSettingCenter::GetLowestDesktopkBitrate() { return DesktopRow(kLowestIndex).bitrate; }

bool QosSettingCenter::CheckIfNeedSwitchWebcamRes(bool check, unsigned& width, unsigned& height, bool& downgrade) {
    if (!check) return false;
    switch (pending_webcam_qos_idx_) {
        case 0:
            width = 640;
            height = 360;
            break;
        case 1:
            width = 320;
            height = 180;
            if (webcam_qos_idx_ == 0) downgrade = true;
            break;
        case 2:
            width = 192;
            height = 108;
            if (webcam_qos_idx_ <= 1) downgrade = true;
            break;
        default:
            break;
    }
    return pending_webcam_qos_idx_ != webcam_qos_idx_;
}

namespace {

// The level rules shared by the three estimates: c is the current rate, i its
// row, rate_of reads a row's rate.
template <typename RateOf>
void ApplyUpgradeLevel(uint32_t c, uint32_t i, QUALITY_UPGRADE_LEVEL level, RateOf rate_of, unsigned& out) {
    if (level == 0 || i == kHighestIndex) {
        out = c;
    } else if (level == 2) {
        out = rate_of(i + kStep);
    } else if (level == 1) {
        out = (rate_of(i) + rate_of(i + kStep)) / 2;
    }
}

}  // namespace

bool QosSettingCenter::GetWebcamEstimateQuality(bool on_voice_active, unsigned& bitrate_kbps,
                                                 QUALITY_UPGRADE_LEVEL level) {
    if (current_qvi_ == suggest_qvi || current_qvi_v_ == suggest_qvi_v) {
        VX_LOG(LS_INFO) << "Current Qvi or Qvi_v reach server suggest value.";
        bitrate_kbps = WebcamRow(on_voice_active ? current_qvi_v_ : current_qvi_).first;
        return true;
    }
    const uint32_t c = on_voice_active ? config_.webcam_bitrate_on_voice_active : config_.webcam_bitrate_kbps;
    uint32_t i = kLowestIndex;
    for (const auto& row : ActiveWebcamTable()) {
        if (row.second.first == c) i = row.first.index;
    }
    ApplyUpgradeLevel(c, i, level, [this](uint32_t index) { return WebcamRow(index).first; }, bitrate_kbps);
    return true;
}

bool QosSettingCenter::GetDesktopEstimateQuality(unsigned& bitrate_kbps, QUALITY_UPGRADE_LEVEL level) {
    if (current_qdi_ == suggest_qdi) {
        VX_LOG(LS_INFO) << "Current Qdi reach server suggest value.";
        bitrate_kbps = config_.desktop_bitrate;
        return true;
    }
    const uint32_t c = config_.desktop_bitrate;
    uint32_t i = kLowestIndex;
    for (const auto& row : desktop_table_) {
        if (row.second.bitrate == c) {
            i = row.first.index;
            break;
        }
    }
    ApplyUpgradeLevel(c, i, level, [this](uint32_t index) { return DesktopRow(index).bitrate; }, bitrate_kbps);
    return true;
}

bool QosSettingCenter::GetMicrophoneEstimateQuality(bool on_voice_active, unsigned& bitrate_kbps,
                                                     QUALITY_UPGRADE_LEVEL level) {
    if (current_qai_ == suggest_qai) {
        VX_LOG(LS_INFO) << "Current Qai reach server suggest value.";
        bitrate_kbps = config_.microphone_bitrate_on_voice_active;
        return true;
    }
    const uint32_t c = on_voice_active ? config_.microphone_bitrate_on_voice_active : config_.microphone_bitrate;
    uint32_t i = kLowestIndex;
    for (const auto& row : audio_table_) {
        if (row.second == c) i = row.first.index;
    }
    ApplyUpgradeLevel(c, i, level, [this](uint32_t index) { return AudioRow(index); }, bitrate_kbps);
    return true;
}

void QosSettingCenter::LogIndexes() const {
    VX_LOG(LS_INFO) << "current_qvi_ = " << current_qvi_ << ", current_qvi_v_ = " << current_qvi_v_
                    << ", current_qdi_ = " << current_qdi_ << ", suggest_qvi = " << suggest_qvi
                    << ", suggest_qvi_v = " << suggest_qvi_v << ", suggest_qdi = " << suggest_qdi;
}

void QosSettingCenter::WebcamStepUp() {
    current_qvi_ = std::min(current_qvi_ + kStep, suggest_qvi);
    current_qvi_v_ = std::min(current_qvi_v_ + kStep, suggest_qvi_v);
}

void QosSettingCenter::DesktopStepUp() { current_qdi_ = std::min(current_qdi_ + kStep, suggest_qdi); }

void QosSettingCenter::UpgradeQos(bool is_webcam_active, bool is_desktop_active, bool /*is_mic_active*/) {
    if (is_webcam_active && is_desktop_active) {
        if (current_qdi_ == suggest_qdi)
            WebcamStepUp();
        else
            DesktopStepUp();
    } else if (is_desktop_active) {
        DesktopStepUp();
    } else if (is_webcam_active) {
        WebcamStepUp();
    }
    LogIndexes();
    UpdateConfigSetting();
}

template <typename Table>
uint32_t QosSettingCenter::FitTable(const Table& table, double reservation, double upload_kbps) const {
    uint32_t fitted = kLowestIndex;
    for (const auto& row : table) {
        double rate;
        if constexpr (std::is_same<Table, DesktopTable>::value)
            rate = row.second.bitrate;
        else
            rate = row.second.first;
        if (rate + reservation > upload_kbps) break;
        fitted = row.first.index;
    }
    return std::max(fitted, kLowestIndex);
}

void QosSettingCenter::DowngradeQos(bool is_webcam_active, bool is_desktop_active, bool is_mic_active,
                                    bool reserve_audio, double upload_kbps) {
    double audio = 0;
    if (reserve_audio)
        audio = (is_mic_active ? config_.microphone_bitrate_on_voice_active : config_.microphone_bitrate) + 20.0;
    auto fit_webcam = [&](double reservation) {
        const uint32_t result = FitTable(ActiveWebcamTable(), reservation, upload_kbps);
        current_qvi_ = std::min(result, suggest_qvi);
        current_qvi_v_ = std::min(result, suggest_qvi_v);
    };
    auto fit_desktop = [&](double reservation) {
        current_qdi_ = std::min(FitTable(desktop_table_, reservation, upload_kbps), suggest_qdi);
    };
    if (is_webcam_active && is_desktop_active) {
        if (current_qdi_ > kLowestIndex)
            fit_desktop(audio +
                        (reserve_audio ? config_.webcam_bitrate_on_voice_active : config_.webcam_bitrate_kbps));
        else
            fit_webcam(audio + config_.desktop_bitrate);
    } else if (is_desktop_active) {
        fit_desktop(audio);
    } else if (is_webcam_active) {
        fit_webcam(audio);
    }
    LogIndexes();
    UpdateConfigSetting();
}

bool QosSettingCenter::CheckIsReachServerSuggestQos(bool is_webcam_active, bool is_desktop_active,
                                                    bool is_mic_active) {
    bool rt = true;
    if (is_desktop_active) rt = current_qdi_ == suggest_qdi;
    if (is_webcam_active) rt = rt && current_qvi_ == suggest_qvi && current_qvi_v_ == suggest_qvi_v;
    if (is_mic_active) rt = rt && current_qai_ == suggest_qai;
    VX_LOG(LS_INFO) << "is_webcam_active = " << is_webcam_active << ", is_desktop_active = " << is_desktop_active
                    << ", is_mic_active = " << is_mic_active << ", rt = " << rt << ", current_qvi_ = " << current_qvi_
                    << ", current_qvi_v_ = " << current_qvi_v_ << ", current_qdi_ = " << current_qdi_
                    << ", current_qai_ = " << current_qai_ << ", suggest_qvi = " << suggest_qvi
                    << ", suggest_qvi_v = " << suggest_qvi_v << ", suggest_qdi = " << suggest_qdi
                    << ", suggest_qai = " << suggest_qai;
    return rt;
}

bool QosSettingCenter::ForceLowResDesktop(bool restore) {
    downgrade_count_ = 0;
    upgrade_count_ = 0;
    current_qdi_ = restore ? std::min(suggest_qdi, 300u) : kLowestIndex;
    SetDesktopQosIndex(current_qdi_);
    VX_LOG(LS_INFO) << "current_qdi_ = " << current_qdi_;
    return true;
}

void QosSettingCenter::ResetDesktopToDefault() {
    VX_LOG(LS_INFO) << "current_qdi_ = " << current_qdi_ << ", suggest_qdi = " << suggest_qdi;
    current_qdi_ = std::min(suggest_qdi, 400u);
}

void QosSettingCenter::UpdateConfigSetting() {
    VX_LOG(LS_INFO) << "current_qvi_ = " << current_qvi_ << ", current_qvi_v_ = " << current_qvi_v_
                    << ", current_qdi_ = " << current_qdi_ << ", webcam_qos_idx_ = " << webcam_qos_idx_;
    LoadWebcamRows();
    LoadDesktopRow(DesktopRow(current_qdi_));
}

void QosSettingCenter::ClientStepDown(bool is_webcam_active, bool is_desktop_active) {
    auto desktop_down = [this] {
        current_qdi_ = std::min(std::max(current_qdi_ - kStep, 200u), suggest_qdi);
    };
    if (is_webcam_active && is_desktop_active && current_qvi_ == 100 && current_qvi_v_ == 200) {
        desktop_down();
    } else if (is_webcam_active) {
        current_qvi_ = std::min(std::max(current_qvi_ - kStep, 100u), suggest_qvi);
        current_qvi_v_ = std::min(std::max(current_qvi_v_ - kStep, 200u), suggest_qvi_v);
    } else if (is_desktop_active) {
        desktop_down();
    }
}

void QosSettingCenter::DowngradeClientQos(bool is_webcam_active, bool is_desktop_active) {
    ClientStepDown(is_webcam_active, is_desktop_active);
}

bool QosSettingCenter::SetCurrentUploadQuality(const unsigned& level, bool is_webcam_active, bool is_desktop_active,
                                               bool allow_table_switch) {
    if (server_config_enabled_) {
        VX_LOG(LS_INFO) << "Skip Qos index setting due to server config enabled.";
        return true;
    }
    pending_webcam_qos_idx_ = webcam_qos_idx_;
    if (level == 2) {
        downgrade_count_ = 0;
        upgrade_count_ = 0;
        ClientStepDown(is_webcam_active, is_desktop_active);
        UpdateConfigSetting();
        if (current_qvi_ == 100) {
            ++lowest_qvi_count_;
            if (lowest_qvi_count_ >= 10 && is_webcam_active && webcam_qos_idx_ == 0) {
                pending_webcam_qos_idx_ = 1;
                VX_LOG(LS_INFO) << "clinet want to downgrade webcam_qos_idx_ to " << 1;
            }
        }
    } else if (level == 1) {
        upgrade_count_ = 0;
        if (++downgrade_count_ >= 3) {
            ClientStepDown(is_webcam_active, is_desktop_active);
            UpdateConfigSetting();
            downgrade_count_ = 0;
        }
    } else if (level == 0) {
        downgrade_count_ = 0;
        if (++upgrade_count_ >= 3) {
            UpgradeClientQos(is_webcam_active, is_desktop_active, allow_table_switch);
            UpdateConfigSetting();
            upgrade_count_ = 0;
        }
    }
    return true;
}

void QosSettingCenter::UpgradeClientQos(bool is_webcam_active, bool is_desktop_active, bool allow_table_switch) {
    auto webcam_up = [&] {
        UpgradeClientWebCamQos(allow_table_switch, suggest_qvi, suggest_qvi_v, current_qvi_, current_qvi_v_);
    };
    if (is_webcam_active && is_desktop_active) {
        if (current_qdi_ == suggest_qdi)
            webcam_up();
        else
            DesktopStepUp();
    } else if (is_desktop_active) {
        DesktopStepUp();
    } else if (is_webcam_active) {
        webcam_up();
    }
    lowest_qvi_count_ = 0;
}

void QosSettingCenter::UpgradeClientWebCamQos(bool allow_table_switch, const unsigned& suggest_qvi_in,
                                              const unsigned& suggest_qvi_v_in, unsigned& qvi, unsigned& qvi_v) {
    if (webcam_qos_idx_ != 0 && allow_table_switch && qvi >= 300 && suggest_qvi_in >= 301) {
        pending_webcam_qos_idx_ = webcam_qos_idx_ == 1 ? 0 : 1;
        VX_LOG(LS_INFO) << "clinet want to upgrade webcam_qos_idx_ to " << pending_webcam_qos_idx_;
        qvi = qvi - kStep;
        qvi_v = std::max(qvi_v - kStep, 200u);
    } else {
        qvi = std::min(qvi + kStep, suggest_qvi_in);
        qvi_v = std::min(qvi_v + kStep, suggest_qvi_v_in);
    }
}

bool QosSettingCenter::GetIsQoSDowngraded(bool is_webcam_active, bool is_desktop_active, bool& at_floor) {
    if (is_desktop_active) {
        if (current_qdi_ == suggest_qdi) return false;
        if (current_qdi_ <= 200) at_floor = true;
        return true;
    }
    if (is_webcam_active) {
        if (current_qvi_ == suggest_qvi && current_qvi_v_ == suggest_qvi_v) return false;
        if (current_qvi_ <= 100 || current_qvi_v_ <= 200) at_floor = true;
        return true;
    }
    return false;
}

}  // namespace vxrtc
