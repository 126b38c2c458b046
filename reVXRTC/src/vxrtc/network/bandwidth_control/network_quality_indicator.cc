#include "vxrtc/network/bandwidth_control/network_quality_indicator.h"

#include <json/json.h>

#include <string>

#include "vx_utility/json/json_utils.h"
#include "vx_utility/logging.h"
#include "vxrtc/stats/stats_reporter.h"

namespace vxrtc {

namespace {

constexpr uint32_t kFirstRemoteAudioSsrc = 1450000000u;
constexpr uint32_t kLocalDesktopSsrc = 20000001u;
constexpr uint32_t kWebcamOverheadKbps = 28;
constexpr uint32_t kDesktopOverheadKbps = 57;
constexpr uint32_t kMaxIgnoredRounds = 2;

// UNAVAILABLE is no judgement at all, so it never wins over a level.
NETWORK_QUALITY_LEVEL Worse(NETWORK_QUALITY_LEVEL a, NETWORK_QUALITY_LEVEL b) {
    if (a == NETWORK_QUALITY_LEVEL_UNAVAILABLE) return b;
    if (b == NETWORK_QUALITY_LEVEL_UNAVAILABLE) return a;
    return a > b ? a : b;
}

bool HasType(const Json::Value& stats, const char* expected) {
    std::string type;
    if (!stats.isObject() || !vx_utility::GetStringFromJsonObject(stats, "type", &type) || type != expected) {
        VX_LOGF(LS_ERROR, "unexpected type = %s", type.c_str());
        return false;
    }
    return true;
}

// All keys or none: a document with a missing or malformed key changes
// nothing.
bool ReadUInts(const Json::Value& stats, const std::initializer_list<std::pair<const char*, uint32_t*>>& fields) {
    std::vector<unsigned int> values;
    for (const auto& field : fields) {
        unsigned int value = 0;
        if (!vx_utility::GetUIntFromJsonObject(stats, field.first, &value)) {
            VX_LOGF(LS_ERROR, "failed to get %s", field.first);
            return false;
        }
        values.push_back(value);
    }
    size_t i = 0;
    for (const auto& field : fields) *field.second = values[i++];
    return true;
}

// The video rule for one enabled video track with its lowest bitrate.
NETWORK_QUALITY_LEVEL JudgeVideo(uint32_t estimate_kbps, uint32_t lowest_kbps, const char* lowest_name) {
    if (estimate_kbps < 0.5 * lowest_kbps) {
        VX_LOG(LS_WARNING) << "Poor : current_estimate_bitrate_kbps = " << estimate_kbps << ", " << lowest_name
                           << " = " << lowest_kbps;
        return NETWORK_QUALITY_POOR;
    }
    if (estimate_kbps < 0.7 * lowest_kbps) {
        VX_LOG(LS_WARNING) << "Acceptable : current_estimate_bitrate_kbps = " << estimate_kbps << ", "
                           << lowest_name << " = " << lowest_kbps;
        return NETWORK_QUALITY_ACCETPABLE;
    }
    return NETWORK_QUALITY_GOOD;
}

}  // namespace

NetworkQualityIndicator::NetworkQualityIndicator() {
    Finalize();
}

NetworkQualityIndicator::~NetworkQualityIndicator() {
    Finalize();
}

bool NetworkQualityIndicator::CheckInited() const {
    if (!inited_) VX_LOG(LS_ERROR) << "non-inited";
    return inited_;
}

bool NetworkQualityIndicator::Initialize() {
    Finalize();
    inited_ = true;
    return true;
}

bool NetworkQualityIndicator::Finalize() {
    inited_ = false;
    low_bandwidth_ = false;
    estimated_sent_bitrate_ = timeout_ratio_ = assistant_timeout_ratio_ = 0;
    ignore_webcam_count_ = ignore_desktop_count_ = 0;
    local_microphone_track_info_ = LocalAudioTrackInfo{};
    InitLatestTotalTransportStats(transport_stats_);
    for (LocalVideoTrackInfo* info : {&local_webcam_track_info_, &local_desktop_track_info_}) {
        info->enabled = false;
        info->required_kbps = 0;
        InitLatestLocalVideoTrackStats(info->stats);
    }
    recv_loss_ratios_.clear();
    remote_video_channels_.clear();
    return true;
}

bool NetworkQualityIndicator::SetTransportInfo(const Json::Value& stats) {
    if (!CheckInited()) return false;
    if (!HasType(stats, "latest_total_transport_stats")) return false;
    return ReadUInts(stats, {{"upload_bitrate", &transport_stats_.upload_bitrate},
                             {"download_bitrate", &transport_stats_.download_bitrate},
                             {"lost_recv_rtp_packet_count", &transport_stats_.lost_recv_rtp_packet_count}});
}

bool NetworkQualityIndicator::SetLocalVideoTrackInfo(const Json::Value& stats, uint32_t kbps, bool enabled,
                                                     uint32_t overhead_kbps, LocalVideoTrackInfo& info) {
    if (!HasType(stats, "latest_local_video_track_stats")) return false;
    LatestLocalVideoTrackStats& s = info.stats;
    LatestLocalVideoTrackStats read = s;
    if (!ReadUInts(stats, {{"ssrc", &read.ssrc},
                           {"captured_video_frame_count", &read.captured_video_frame_count},
                           {"mute_captured_video_frame_count", &read.mute_captured_video_frame_count},
                           {"drop_by_encoder_captured_video_frame_count",
                            &read.drop_by_encoder_captured_video_frame_count},
                           {"drop_by_network_captured_video_frame_count",
                            &read.drop_by_network_captured_video_frame_count},
                           {"encode_video_frame_count", &read.encode_video_frame_count}}))
        return false;
    s = read;
    info.enabled = enabled;
    info.required_kbps = kbps + overhead_kbps;
    return true;
}

bool NetworkQualityIndicator::SetLocalWebcamTrackInfo(const Json::Value& stats, uint32_t kbps, bool enabled) {
    if (!CheckInited()) return false;
    if (!SetLocalVideoTrackInfo(stats, kbps, enabled, kWebcamOverheadKbps, local_webcam_track_info_)) {
        VX_LOG(LS_ERROR) << "failed in SetLocalVideoTrackInfo";
        return false;
    }
    return true;
}

bool NetworkQualityIndicator::SetLocalDesktopTrackInfo(const Json::Value& stats, uint32_t kbps, bool enabled) {
    if (!CheckInited()) return false;
    if (!SetLocalVideoTrackInfo(stats, kbps, enabled, kDesktopOverheadKbps, local_desktop_track_info_)) {
        VX_LOG(LS_ERROR) << "failed in SetLocalVideoTrackInfo";
        return false;
    }
    return true;
}

bool NetworkQualityIndicator::SetLocalAudioTrackInfo(uint32_t kbps, double /*unused*/, bool enabled) {
    if (!CheckInited()) return false;
    local_microphone_track_info_.required_kbps = 2 * kbps + 56;
    local_microphone_track_info_.enabled = enabled;
    return true;
}

bool NetworkQualityIndicator::SetLocalAudioTrackSendingQueueInfo(uint32_t size, uint32_t upper_bound) {
    if (!CheckInited()) return false;
    local_microphone_track_info_.sending_queue_size = size;
    local_microphone_track_info_.sending_queue_upperbound = upper_bound;
    return true;
}

bool NetworkQualityIndicator::SetSendingInfo(double bitrate, double timeout_ratio, double assistant_timeout_ratio) {
    if (!CheckInited()) return false;
    estimated_sent_bitrate_ = bitrate;
    timeout_ratio_ = timeout_ratio;
    assistant_timeout_ratio_ = assistant_timeout_ratio;
    return true;
}

bool NetworkQualityIndicator::GetSendingInfo(double& bitrate, double& timeout_ratio,
                                             double& assistant_timeout_ratio) {
    if (!CheckInited()) return false;
    bitrate = estimated_sent_bitrate_;
    timeout_ratio = timeout_ratio_;
    assistant_timeout_ratio = assistant_timeout_ratio_;
    return true;
}

bool NetworkQualityIndicator::SetLowBandwidthIndicator(bool low_bandwidth) {
    if (!CheckInited()) return false;
    low_bandwidth_ = low_bandwidth;
    return true;
}

bool NetworkQualityIndicator::GetLowBandwidthIndicator(bool& low_bandwidth) {
    if (!CheckInited()) return false;
    low_bandwidth = low_bandwidth_;
    return true;
}

bool NetworkQualityIndicator::GetPacketLostCount(uint32_t& count) {
    if (!CheckInited()) return false;
    count = transport_stats_.lost_recv_rtp_packet_count / voice_active_count_.load();
    return true;
}

bool NetworkQualityIndicator::SetRemoteVideoTracklInfo(const REMOTE_VIDEO_CHANNEL_ATTRIBUTE* channels,
                                                       uint32_t count) {
    if (!CheckInited()) return false;
    if (channels == nullptr && count != 0) {
        VX_LOG(LS_ERROR) << "parameters are nullptr";
        return false;
    }
    remote_video_channels_.assign(channels, channels + count);
    return true;
}

void NetworkQualityIndicator::SetVoiceActiveCount(uint32_t count) {
    VX_LOG(LS_INFO) << "VoiceActiveCount = " << count;
    // Never 0: it divides the lost packet count.
    voice_active_count_.store(count == 0 ? 1 : count);
}

void NetworkQualityIndicator::SetIsReceivingDesktop(bool receiving) {
    is_receiving_desktop_ = receiving;
}

void NetworkQualityIndicator::SetIsDecodeRemoteVideoFrame(bool decode) {
    is_decode_remote_video_frame_ = decode;
}

void NetworkQualityIndicator::SetRtpReceivePackcetLostRatio(uint32_t ssrc, float ratio) {
    recv_loss_ratios_[ssrc] = ratio;
}

void NetworkQualityIndicator::SetVideokBitateBound(uint32_t webcam_kbps, uint32_t desktop_kbps) {
    lowestWebcamkbitrate_ = webcam_kbps;
    lowestDesktopkbitrate_ = desktop_kbps;
}

bool NetworkQualityIndicator::isAudioDrop() {
    if (!CheckInited()) return false;
    bool drop = false;
    for (const auto& entry : recv_loss_ratios_) {
        if (entry.first >= kFirstRemoteAudioSsrc && entry.second > 0) {
            drop = true;
            break;
        }
    }
    VX_LOG(LS_INFO) << "isAudioDrop = " << (drop ? 1 : 0);
    return drop;
}

bool NetworkQualityIndicator::GetNetworkQualityIndicator(NETWORK_QUALITY_LEVEL& upload,
                                                         NETWORK_QUALITY_LEVEL& download, uint32_t& upload_bitrate,
                                                         uint32_t& download_bitrate, uint32_t& required_kbps,
                                                         uint32_t current_estimate_kbps) {
    if (!CheckInited()) return false;
    upload = NETWORK_QUALITY_GOOD;
    download = NETWORK_QUALITY_GOOD;
    upload_bitrate = transport_stats_.upload_bitrate;
    download_bitrate = transport_stats_.download_bitrate;
    required_kbps = 0;

    if (isAudioDrop()) {
        VX_LOG(LS_WARNING) << "Set download quality to poor due to audio drop";
        download = NETWORK_QUALITY_POOR;
    }

    const LocalAudioTrackInfo& mic = local_microphone_track_info_;
    if (mic.enabled) {
        const uint32_t q = mic.sending_queue_size;
        const uint32_t b = mic.sending_queue_upperbound;
        if (b == 0) {
            // No bound reported yet: nothing to judge the queue against.
            upload = NETWORK_QUALITY_LEVEL_UNAVAILABLE;
        } else if (q >= 0.9 * b) {
            upload = NETWORK_QUALITY_POOR;
            VX_LOG(LS_WARNING) << "Poor : local_microphone_track_info_.sending_queue_size = " << q
                               << ", local_microphone_track_info_.sending_queue_upperbound = " << b;
        } else if (q >= 0.5 * b) {
            upload = NETWORK_QUALITY_ACCETPABLE;
            VX_LOG(LS_WARNING) << "Acceptable : local_microphone_track_info_.sending_queue_size = " << q
                               << ", local_microphone_track_info_.sending_queue_upperbound = " << b;
        }
    }

    if (local_desktop_track_info_.enabled) {
        upload = Worse(upload, JudgeVideo(current_estimate_kbps, lowestDesktopkbitrate_, "lowestDesktopkbitrate_"));
        required_kbps += local_desktop_track_info_.required_kbps;
    } else if (local_webcam_track_info_.enabled) {
        upload = Worse(upload, JudgeVideo(current_estimate_kbps, lowestWebcamkbitrate_, "lowestWebcamkbitrate_"));
        required_kbps += local_webcam_track_info_.required_kbps;
    }
    if (mic.enabled) required_kbps += mic.required_kbps;
    return true;
}

bool NetworkQualityIndicator::GetLocalVideoTrackQuality(const LocalVideoTrackInfo& info,
                                                        NETWORK_QUALITY_LEVEL& level) {
    if (!CheckInited()) return false;
    if (!info.enabled) return false;
    const LatestLocalVideoTrackStats& s = info.stats;
    const uint32_t pushed = s.captured_video_frame_count - s.mute_captured_video_frame_count;
    uint32_t& ignored = s.ssrc == kLocalDesktopSsrc ? ignore_desktop_count_ : ignore_webcam_count_;
    if (!(pushed == s.drop_by_encoder_captured_video_frame_count || ignored > kMaxIgnoredRounds)) {
        VX_LOG(LS_INFO) << "ignore drop_by_network_captured_video_frame_count ssrc = " << s.ssrc;
        ++ignored;
        return true;
    }
    const uint32_t remaining = pushed - s.drop_by_encoder_captured_video_frame_count;
    const uint32_t expected = remaining <= s.captured_video_frame_count ? remaining : 0;
    const uint64_t n = s.drop_by_network_captured_video_frame_count;
    if (expected < 2 * n) {
        VX_LOG(LS_WARNING) << "poor : drop_by_network_captured_video_frame_count = " << n
                           << ", expected_push_frame_count = " << expected;
        level = NETWORK_QUALITY_POOR;
    } else if (expected < 5 * n) {
        VX_LOG(LS_WARNING) << "acceptable : drop_by_network_captured_video_frame_count = " << n
                           << ", expected_push_frame_count = " << expected;
        level = NETWORK_QUALITY_ACCETPABLE;
    }
    return true;
}

}  // namespace vxrtc
