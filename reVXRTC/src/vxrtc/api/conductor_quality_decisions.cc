// The conductor's reaction to each statistics document: indicator figures,
// the upload upgrade/downgrade decision, observer reports and the relay
// messages that follow from them.
#include <algorithm>
#include <ctime>
#include <sstream>

#include "vx_utility/logging.h"
#include "vxrtc/api/PeerConnectionConductorImp.h"
#include "vxrtc/api/upload_quality_decision.h"
#include "vxrtc/network/NetworkTransportChannel.h"
#include "vxrtc/network/bandwidth_control/qos_setting_center.h"
#include "vxrtc/network/rtp_rtcp/rtp_paced_sender.h"
#include "vxrtc/media/audio/audio_local_track.h"

namespace vxrtc {

namespace {

constexpr uint32_t kUnknownQueueSize = 4294967295u;
constexpr int64_t kForcedDesktopMaxSeconds = 179;

uint32_t KnownOrZero(uint32_t value) { return value == kUnknownQueueSize ? 0 : value; }

// "name = value" for every member of a record; unknown minima and averages
// print as 0 when asked.
std::string DescribeRecord(const Json::Value& record, bool zero_unknown) {
    std::ostringstream line;
    for (const std::string& name : record.getMemberNames()) {
        const Json::Value& value = record[name];
        if (name == "type") continue;
        line << " " << name << " = ";
        if (value.isUInt64()) {
            uint64_t number = value.asUInt64();
            const bool min_or_avg = name.compare(0, 4, "min_") == 0 || name.compare(0, 4, "avg_") == 0;
            if (zero_unknown && min_or_avg && (number == kUnknownQueueSize || number == UINT64_MAX)) number = 0;
            line << number;
        } else if (value.isString()) {
            line << value.asString();
        } else {
            line << value.toStyledString();
        }
    }
    return line.str();
}

}  // namespace

void PeerConnectionConductorImp::SetClockForTesting(const ConductorClock* clock) {
    s_data_watch_.SetClock(clock);
    force_low_resolution_desktop_watch_.SetClock(clock);
}

void PeerConnectionConductorImp::SetUploadRatesForTesting(UploadRateSource* source) {
    upload_rates_for_testing_ = source;
}

void PeerConnectionConductorImp::SetStatsPeriodForTesting(int64_t period_ms) {
    stats_center_.SetUpdateDuration(period_ms);
}

void PeerConnectionConductorImp::ClearQualityControlState() {
    upgrade_level_ = 0;
    reset_qos_ = true;
    reach_server_suggest_qos_ = false;
    low_desktop_quality_enabled_ = false;
    send_log_to_s_enabled_ = false;
    google_head_values_.clear();
    google_head_failures_ = 0;
    log_to_s_max_length_ = 0;
    qos_check_pending_ = false;
}

void PeerConnectionConductorImp::OnUpdateStatiscsInfo(const Json::Value* stats) {
    if (!inited_) {
        VX_LOG(LS_ERROR) << "non-inited";
        return;
    }
    VX_LOG(LS_INFO) << "OnUpdateStatiscsInfo is called";
    const Json::Value document = stats != nullptr ? *stats : Json::Value(Json::arrayValue);
    PostTask([this, document] { return StatisticsTask(document); });
}

bool PeerConnectionConductorImp::StatisticsTask(const Json::Value& stats) {
    VX_LOG(LS_INFO) << "OnUpdateStatiscsInfo is processing";
    const bool connected = CurrentChannelState() == ChannelState_Connected;
    const LocalMediaState media = LocalMedia();
    StatsPeriodFigures figures;

    // Step 1: the document's records.
    ReadStatsRecords(stats, connected, figures);

    // Step 2: the rate decision and the low-bandwidth reports.
    double sent_rate = 0;
    if (connected) {
        sent_rate = RateDecision(media, figures);
    }

    // Step 3: microphone and video bounds.
    unsigned microphone_kbps = 0;
    qos_setting_center_->GetMicrophoneQuality(true, microphone_kbps);
    network_quality_indicator_.SetLocalAudioTrackInfo(microphone_kbps, 1.0, media.microphone_ready);
    AudioLocalTrack* microphone = media.microphone_ready ? InitialisedMicrophoneTrack() : nullptr;
    if (microphone != nullptr) {
        network_quality_indicator_.SetLocalAudioTrackSendingQueueInfo(
            rtp_paced_sender_->SendingQueueSize(kMicrophoneSsrc), microphone->GetSendingQueueUpperBound());
    } else {
        network_quality_indicator_.SetLocalAudioTrackSendingQueueInfo(0, 0);
    }
    network_quality_indicator_.SetVideokBitateBound(
        media.webcam_ready ? qos_setting_center_->GetLowestWebcamkBitrate() : 0,
        media.desktop_ready ? qos_setting_center_->GetLowestDesktopkBitrate() : 0);

    // Step 4: network quality levels.
    NETWORK_QUALITY_LEVEL upload_level = NETWORK_QUALITY_LEVEL_UNAVAILABLE;
    NETWORK_QUALITY_LEVEL download_level = NETWORK_QUALITY_LEVEL_UNAVAILABLE;
    uint32_t upload_kbps = 0, download_kbps = 0, target_upload_kbps = 0;
    if (connected) {
        network_quality_indicator_.GetNetworkQualityIndicator(upload_level, download_level, upload_kbps,
                                                              download_kbps, target_upload_kbps,
                                                              static_cast<int>(sent_rate));
        VX_LOG(LS_INFO_FORCED) << "upload_quality_level = " << upload_level
                               << ", download_quality_level = " << download_level
                               << ", upload_bitrate_kbps = " << upload_kbps
                               << ", download_bitrate_kpbs = " << download_kbps
                               << ", target_upload_bitrate_kbps = " << target_upload_kbps;
    }
    sctp_handler_->SendNetworkQualityLevel(upload_level != NETWORK_QUALITY_POOR);

    // Step 5: the S-log line.
    if (send_log_to_s_enabled_ && log_to_s_max_length_ != 0) {
        SendSLogLine(figures);
    }

    // Step 6: forced low-resolution desktop and audio downgrade.
    const bool audio_changed = qos_setting_center_->GetIsDowngradeAudio();
    if (device_enabled_[1] && force_low_resolution_desktop_ &&
        force_low_resolution_desktop_watch_.TimeInSeconds() <= kForcedDesktopMaxSeconds) {
        if (audio_changed) {
            SendClientQosIndexToServer();
        }
    } else if (force_low_resolution_desktop_) {
        ForceLowResolutionDesktop(false);
    }

    // Step 7: low desktop quality event.
    unsigned qvi = 100, qdi = 100, qai = 100, qai_loopback = 100;
    qos_setting_center_->GetQosIndex(qvi, qdi, qai, qai_loopback);
    const bool low_desktop = qdi == 100;
    if (low_desktop != low_desktop_quality_enabled_) {
        low_desktop_quality_enabled_ = low_desktop;
        observer_->OnEvent(PEER_CONNECTION_CONDUCTOR_EVENT_ID_LOW_DESKTOP_QUALITY_ENABLED,
                           &low_desktop_quality_enabled_, nullptr);
    }

    // Step 8: observer reports.
    observer_->OnNetworkQualityLevelChanged(upload_level, download_level, upload_kbps, download_kbps,
                                            target_upload_kbps);
    QosQuality quality = {};
    if (device_enabled_[0] && media.webcam_ready) {
        qos_setting_center_->GetWebcamQuality(true, quality.webcam_bitrate_kbps, quality.webcam_framerate);
        quality.webcam_width = media.webcam_width;
        quality.webcam_height = media.webcam_height;
    }
    if (device_enabled_[1] && media.desktop_initialised) {
        unsigned key_interval = 0;
        qos_setting_center_->GetDesktopQuality(quality.desktop_bitrate_kbps, quality.desktop_framerate,
                                               key_interval);
        quality.desktop_width = media.desktop_width;
        quality.desktop_height = media.desktop_height;
    }
    if (device_enabled_[2] && media.microphone_initialised) {
        qos_setting_center_->GetMicrophoneQuality(media.microphone_loopback_mixing, quality.microphone_bitrate_kbps);
    }
    observer_->OnCurrentQosQuality(quality);

    // Step 9: webcam size switch.
    unsigned width = kDefaultWebcamWidth, height = kDefaultWebcamHeight;
    bool lower = false;
    if (qos_setting_center_->CheckIfNeedSwitchWebcamRes(device_enabled_[0], width, height, lower)) {
        SetWebcamResolution(width, height);
        sctp_handler_->SendCurrentWebcamSize(width, height, lower);
    }
    return true;
}

void PeerConnectionConductorImp::ReadStatsRecords(const Json::Value& stats, bool connected,
                                                  StatsPeriodFigures& figures) {
    if (!stats.isArray()) return;
    const LocalMediaState media = LocalMedia();
    // The path check follows the main line's RTP: audio on assistant lines
    // flows on while a dead main line takes the pictures with it. Without a
    // record of the main line the totals stand for it.
    bool total_seen = false;
    uint32_t main_recv = 0, main_send = 0;
    bool main_seen = false;
    for (const Json::Value& record : stats) {
        if (!record.isObject() || !record["type"].isString()) continue;
        const std::string type = record["type"].asString();
        if (type == "latest_total_transport_stats") {
            network_quality_indicator_.SetTransportInfo(record);
            total_seen = true;
            if (!connected) continue;
            const uint32_t recv = StatsUInt(record, "recv_rtp_packet_count");
            const uint32_t send = StatsUInt(record, "send_rtp_packet_count");
            VX_LOG(LS_INFO_FORCED) << " total_recv_pack_count = " << recv << ", totoal_send_pack_count = " << send;
            if (!main_seen) {
                main_recv = recv;
                main_send = send;
            }
        } else if (type == "latest_transport_stats" && StatsUInt(record, "idx") == 0) {
            main_seen = true;
            main_recv = StatsUInt(record, "recv_rtp_packet_count");
            main_send = StatsUInt(record, "send_rtp_packet_count");
        } else if (type == "latest_local_video_track_stats") {
            const uint32_t ssrc = StatsUInt(record, "ssrc");
            const uint32_t queue = StatsUInt(record, "avg_sending_queue_size");
            if (ssrc == kWebcamSsrc) {
                unsigned kbps = 0, framerate = 0;
                qos_setting_center_->GetWebcamQuality(true, kbps, framerate);
                network_quality_indicator_.SetLocalWebcamTrackInfo(record, kbps, media.webcam_ready);
                figures.webcam_queue_avg = queue;
            } else if (ssrc == kDesktopSsrc) {
                unsigned kbps = 0, framerate = 0, key_interval = 0;
                qos_setting_center_->GetDesktopQuality(kbps, framerate, key_interval);
                network_quality_indicator_.SetLocalDesktopTrackInfo(record, kbps, media.desktop_ready);
                figures.desktop_queue_avg = queue;
            }
            VX_LOG(LS_INFO_FORCED) << DescribeRecord(record, true);
        } else if (type == "latest_local_audio_track_stats") {
            figures.microphone_queue_avg = KnownOrZero(StatsUInt(record, "avg_sending_queue_size"));
            VX_LOG(LS_INFO_FORCED) << DescribeRecord(record, false);
        } else if (type == "latest_consumer_queue_stats") {
            const uint32_t avg = KnownOrZero(StatsUInt(record, "avg_consumer_queue_size"));
            figures.consumer_queue_avgs.push_back(avg);
            VX_LOG(LS_INFO_FORCED) << " idx = " << StatsUInt(record, "idx")
                                   << " max_cq_size = " << StatsUInt(record, "max_consumer_queue_size")
                                   << " min_cq_size = " << KnownOrZero(StatsUInt(record, "min_consumer_queue_size"))
                                   << " avg_cq_size = " << avg;
        } else if (type == "latest_in_bound_rtp_stats") {
            const uint32_t lost = StatsUInt(record, "lost_rtp_packet_count");
            const uint32_t received = StatsUInt(record, "recv_rtp_packet_count");
            const uint32_t sum = lost + received;
            const float ratio = sum == 0 ? 0.0f : static_cast<float>(lost) / static_cast<float>(sum);
            network_quality_indicator_.SetRtpReceivePackcetLostRatio(StatsUInt(record, "ssrc"), ratio);
            figures.max_delay = std::max(figures.max_delay, StatsUInt(record, "max_delay"));
            VX_LOG(LS_INFO) << DescribeRecord(record, false);
        } else if (type == "latest_out_bound_rtp_stats" || type == "latest_wlaninfo_stats") {
            VX_LOG(LS_INFO) << DescribeRecord(record, false);
        } else if (type == "latest_tcpinfo_stats") {
            const uint64_t sent = StatsUInt64(record, "bytes_sent");
            const double retrans_rate =
                sent == 0 ? 0.0 : static_cast<double>(StatsUInt64(record, "bytes_retrans")) / static_cast<double>(sent);
            VX_LOG(LS_INFO) << DescribeRecord(record, true) << " retrans_rate = " << retrans_rate;
        }
    }
    if (!total_seen) return;
    const bool arm = connected && ShouldArmSDataWatch(main_recv, main_send, AudioUserCount(), VideoUserCount(),
                                                      device_enabled_[0], device_enabled_[1], device_enabled_[2]);
    s_data_watch_armed_ = arm;
    if (arm) VX_LOG(LS_WARNING) << "start S connection check...";
}

double PeerConnectionConductorImp::RateDecision(const LocalMediaState& media, const StatsPeriodFigures& figures) {
    double estimated_bitrate = 0, timeout_ratio = 0, timeout_ratio_sc = 0;
    network_quality_indicator_.GetSendingInfo(estimated_bitrate, timeout_ratio, timeout_ratio_sc);
    VX_LOG(LS_INFO_FORCED) << "estimated_bitrate = " << estimated_bitrate << ", timeout_ratio = " << timeout_ratio
                           << ", timeout_ratio_sc = " << timeout_ratio_sc;
    double sent_rate = 0, backlogged_share = 0;
    uint64_t average = 0, maximum = 0;
    if (UploadRateSource* scripted = upload_rates_for_testing_.load()) {
        sent_rate = scripted->SentKbps();
        scripted->EstimateKbps(average, maximum);
        backlogged_share = scripted->MainLineBackloggedShare();
    } else {
        sent_rate = rtp_paced_sender_->GetCurrentSentDataRate();
        rtp_paced_sender_->GetCurrentEstimateDataRate(average, maximum);
        backlogged_share = rtp_paced_sender_->TakeMainLineBackloggedShare();
    }
    const double quality_ratio = UploadQualityDecision::QualityRatio(sent_rate, average);
    VX_LOG(LS_INFO_FORCED) << " upload_kbitrate = " << sent_rate << ", current_average_estimate_datarate = "
                           << average << ", current_max_estimate_datarate = " << maximum
                           << ", quality_ratio = " << quality_ratio << ", reset_qos = " << reset_qos_
                           << ", main_line_backlogged = " << backlogged_share;
    const bool webcam = device_enabled_[0], desktop = device_enabled_[1], microphone = device_enabled_[2];
    uint32_t new_level = upgrade_level_;
    if (reset_qos_) {
        VX_LOG(LS_INFO_FORCED) << "Just reset qos, don't need to check quality_ratio.";
        if (average != 0) sent_rate = static_cast<double>(average);
        reset_qos_ = false;
    } else {
        reach_server_suggest_qos_ = qos_setting_center_->CheckIsReachServerSuggestQos(webcam, desktop, microphone);
        const uint32_t video_queue = std::max(KnownOrZero(figures.webcam_queue_avg), KnownOrZero(figures.desktop_queue_avg));
        const UploadQualityStep step = UploadQualityDecision::Decide(upgrade_level_, quality_ratio,
                                                                     reach_server_suggest_qos_, video_queue,
                                                                     backlogged_share);
        new_level = step.new_level;
        if (step.action == UploadQualityAction::kUpgrade) {
            qos_setting_center_->UpgradeQos(webcam, desktop, microphone);
            CheckAndSetQos();
        } else if (step.action == UploadQualityAction::kDowngrade) {
            // The sound's rate is kept out of what the pictures are fitted
            // to whenever the microphone track runs: fitted to the whole
            // upload, the pictures leave the sound no room.
            qos_setting_center_->DowngradeQos(webcam, desktop, microphone, media.microphone_initialised,
                                              sent_rate * UploadQualityDecision::kDowngradeFitShare);
            CheckAndSetQos();
            if (webcam) rtp_paced_sender_->FlushSsrcUnsend(kWebcamSsrc);
            if (desktop) rtp_paced_sender_->FlushSsrcUnsend(kDesktopSsrc);
            if (device_enabled_[3]) rtp_paced_sender_->FlushSsrcUnsend(kRemoteVideoSourceSsrc);
        }
    }
    upgrade_level_ = new_level;
    average = 0;
    maximum = 0;
    EstimateDataRate(upgrade_level_, average, maximum);
    rtp_paced_sender_->SetCurrentEstimateDataRate(average, maximum);

    observer_->OnError(PEER_CONNECTION_CONDUCTOR_ERROR_CODE_LOW_BANDWIDTH, &estimated_bitrate, &timeout_ratio);
    uint32_t lost_count = 0;
    network_quality_indicator_.GetPacketLostCount(lost_count);
    double packet_lost_ratio = std::min(1.0, lost_count / 10.0);
    VX_LOG(LS_INFO_FORCED) << "packet_lost_ratio = " << packet_lost_ratio << " lost_count = " << lost_count;
    uint32_t zero = 0;
    observer_->OnError(PEER_CONNECTION_CONDUCTOR_ERROR_CODE_LOW_BANDWIDTH_FOR_DOWNLOAD, &packet_lost_ratio, &zero);
    bool low_bandwidth = false;
    network_quality_indicator_.GetLowBandwidthIndicator(low_bandwidth);
    observer_->OnError(PEER_CONNECTION_CONDUCTOR_ERROR_CODE_LOW_BANDWIDTH_NOTIFICATION_FROM_RELAY_SERVER,
                       &low_bandwidth, nullptr);
    return sent_rate;
}

void PeerConnectionConductorImp::SendSLogLine(const StatsPeriodFigures& figures) {
    const std::time_t now = std::time(nullptr);
    std::tm local = {};
    localtime_r(&now, &local);
    const std::string line = BuildSLogLine(local.tm_hour, local.tm_min, local.tm_sec, google_head_values_,
                                           google_head_failures_, figures, log_to_s_max_length_);
    VX_LOG(LS_INFO_FORCED) << "to_s_log = " << line;
    sctp_handler_->SendToSLog(line);
}

}  // namespace vxrtc
