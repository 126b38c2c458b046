// Upload quality control: the relay's and the transport's quality messages,
// the data-rate estimate handed to the pacer and the quality applied to the
// local tracks.
#include "vx_utility/logging.h"
#include "vxrtc/api/PeerConnectionConductorImp.h"
#include "vxrtc/api/relay_value_limits.h"
#include "vxrtc/media/audio/audio_local_track.h"
#include "vxrtc/media/video/VideoLocalTrack.h"
#include "vxrtc/network/NetworkTransportChannel.h"
#include "vxrtc/network/bandwidth_control/qos_setting_center.h"
#include "vxrtc/network/rtp_rtcp/rtp_paced_sender.h"

namespace vxrtc {

namespace {

// Takes quality messages in, stores the wanted values in qos_setting_center_ and brings the local
// tracks in line with them. The On... methods mostly hand their work to tasks; the two quality
// tasks write to the setting centre, restart the estimate and flush packets queued at a higher
// quality. EstimateDataRate and CheckAndSetQos read the same centre back, one to work out
// bandwidth and the other to configure the tracks. Old values have to be fetched before new ones
// are set, since the flush depends on comparing them.
constexpr uint32_t kMicrophoneOverheadKbps = 20;

}  // namespace

// Returns false from the enclosing method, so it fits bool methods alone; OnUploadInfo returns
// void and spells the check out. The do-while makes the macro a single statement that takes a
// semicolon.
#define VX_REQUIRE_CONDUCTOR_INITED(text) \
    do {                                  \
        if (!inited_) {                   \
            VX_LOG(LS_ERROR) << text;     \
            return false;                 \
        }                                 \
    } while (0)

void PeerConnectionConductorImp::OnUploadInfo(double estimated_bitrate, double timeout_ratio,
                                              double timeout_ratio_sc) {
    if (!inited_) {
        VX_LOG(LS_ERROR) << "non inited";
        return;
    }
    VX_LOG(LS_INFO) << "OnUploadInfo is called";
    PostTask([this, estimated_bitrate, timeout_ratio, timeout_ratio_sc] {
        VX_LOG(LS_INFO) << "OnUploadInfo is processing";
        return network_quality_indicator_.SetSendingInfo(estimated_bitrate, timeout_ratio, timeout_ratio_sc);
    });
}

bool PeerConnectionConductorImp::OnUploadQosChanged(const QosIndexSetting& setting) {
    VX_REQUIRE_CONDUCTOR_INITED("non-inited");
    VX_LOG(LS_INFO) << "OnUploadQosChanged is called";
    PostTask([this, setting] { return UploadQosIndexTask(setting); });
    return true;
}

bool PeerConnectionConductorImp::OnUploadQosChanged(const QosConfigSetting& config_setting, const bool& is_enable,
                                                    bool packet_size_only) {
    VX_REQUIRE_CONDUCTOR_INITED("non-inited");
    // A nonzero packet size with packet_size_only set is handled at once, without a task, so the
    // caller gets the pacer's own answer and the remaining fields are not looked at.
    if (packet_size_only && config_setting.packet_size != 0) {
        if (!IsSaneVideoPacketSize(config_setting.packet_size)) {
            VX_LOG(LS_WARNING) << "refused video max packet size = " << config_setting.packet_size;
            return false;
        }
        return rtp_paced_sender_->SetVideoMaxPacketSize(config_setting.packet_size);
    }
    VX_LOG(LS_INFO) << "OnUploadQosChanged SetWebcamResolution is called";
    const uint32_t width = config_setting.webcam_width;
    const uint32_t height = config_setting.webcam_height;
    // The size is checked inside this task, so a refused one does not show in the return value,
    // and the configuration task below is posted all the same.
    PostTask([this, width, height] {
        VX_LOG(LS_INFO) << "OnUploadQosChanged SetWebcamResolution is processing";
        if (!IsSaneWebcamSize(width, height)) {
            VX_LOG(LS_WARNING) << "refused webcam size " << width << "x" << height;
            return false;
        }
        return SetWebcamResolution(width, height);
    });
    VX_LOG(LS_INFO) << "OnUploadQosChanged SetQosConfig is called";
    const QosConfigSetting setting = config_setting;
    const bool enable = is_enable;
    PostTask([this, setting, enable] { return UploadQosConfigTask(setting, enable); });
    return true;
}

bool PeerConnectionConductorImp::OnWebcamResolutionChanged(unsigned int width, unsigned int height) {
    VX_REQUIRE_CONDUCTOR_INITED("non-inited");
    VX_LOG(LS_INFO_FORCED) << "OnWebcamResolutionChanged is called, width = " << width << ", height = " << height;
    // Checked before posting, so that a refused size gives the caller false and no acknowledgement
    // is sent. For an accepted size the acknowledgement follows the call that applies the
    // resolution.
    if (!IsSaneWebcamSize(width, height)) {
        VX_LOG(LS_WARNING) << "refused webcam size " << width << "x" << height;
        return false;
    }
    PostTask([this, width, height] {
        VX_LOG(LS_INFO) << "OnWebcamResolutionChanged is processing";
        SetWebcamResolution(width, height);
        return sctp_handler_->SendSwitchWebcamSizeAck(width, height);
    });
    return true;
}

bool PeerConnectionConductorImp::OnGenAnchorSignal(bool gen_video, bool gen_audio) {
    VX_REQUIRE_CONDUCTOR_INITED("non-inited");
    VX_LOG(LS_INFO) << "OnGenAnchorSignal is called";
    PostTask([this, gen_video, gen_audio] {
        VX_LOG(LS_INFO) << "OnGenAnchorSignal is processing, gen_video = " << gen_video
                        << ", gen_audio = " << gen_audio;
        // A null microphone track is not an error: the task then returns true without signalling.
        AudioLocalTrack* track = InitialisedMicrophoneTrack();
        if (gen_audio && track != nullptr) {
            return track->OnGenAnchorSignal();
        }
        return true;
    });
    return true;
}

bool PeerConnectionConductorImp::OnDowngradeVideoQualityNotify(unsigned int value) {
    VX_REQUIRE_CONDUCTOR_INITED("non-inited");
    // Copied to a local so that the null test and the call use the same pointer. The event points
    // at the parameter, which is valid during the call only.
    PeerConnectionConductorObserver* observer = observer_;
    if (observer != nullptr) {
        observer->OnEvent(PEER_CONNECTION_CONDUCTOR_EVENT_ID_DOWNGRADE_VIDEO_QUALITY, &value, nullptr);
    }
    return true;
}

// There is no inited_ check here; the task itself tests for the setting centre and returns false
// without one.
bool PeerConnectionConductorImp::OnAudioUploadConfigChanged(unsigned int flags, unsigned int drop_rate) {
    VX_LOG(LS_INFO) << "OnAudioUploadConfigChanged is called";
    PostTask([this, flags, drop_rate] { return AudioUploadConfigTask(flags, drop_rate); });
    return true;
}

bool PeerConnectionConductorImp::OnMaxAssistantLines(unsigned int lines) {
    VX_LOG(LS_INFO) << "OnMaxAssistantLines is called";
    // Refused before posting, so the caller sees the result; the limit also applies to the value
    // later cast to int.
    if (lines > kMaxRelayAssistantLines) {
        VX_LOG(LS_WARNING) << "refused max assistant lines = " << lines;
        return false;
    }
    PostTask([this, lines] {
        VX_LOG(LS_INFO) << "OnMaxAssistantLines is processing";
        // Channel and pacer are tested separately, as either may be absent. The channel is told
        // even when there is no pacer, but the task then returns false.
        if (channel_) channel_->SetMaxAssistantLines(static_cast<int>(lines));
        return rtp_paced_sender_ && rtp_paced_sender_->SetMaxAssistantLines(static_cast<int>(lines));
    });
    return true;
}

bool PeerConnectionConductorImp::OnRtpPacketAct(unsigned int line_no, unsigned int ignored, unsigned int ssrc,
                                                unsigned int sn) {
    PostTask([this, line_no, ignored, ssrc, sn] {
        return rtp_paced_sender_ && rtp_paced_sender_->OnRtpPacketAct(line_no, ignored, ssrc, sn);
    });
    return true;
}

bool PeerConnectionConductorImp::OnLogUploadConfig(unsigned int length) {
    log_to_s_max_length_ = length;
    return true;
}

#undef VX_REQUIRE_CONDUCTOR_INITED

// Adds to average and maximum instead of setting them, so the caller must give both a starting
// value. With the microphone at 32 kbps, the desktop at 500 and the webcam at 300, the average
// grows by 52 + 500 + 300 = 852 and the maximum by 52 + 2500 + 600 = 3152. Sources that are not
// ready add nothing.
bool PeerConnectionConductorImp::EstimateDataRate(QUALITY_UPGRADE_LEVEL level, uint64_t& average,
                                                  uint64_t& maximum) {
    const LocalMediaState media = LocalMedia();
    unsigned audio = 0, desktop = 0, webcam = 0;
    if (media.microphone_ready) {
        qos_setting_center_->GetMicrophoneQuality(media.microphone_loopback_mixing, audio);
        // The overhead goes on top of the audio rate in both sums: 32 kbps counts as 52.
        average += audio + kMicrophoneOverheadKbps;
        maximum += audio + kMicrophoneOverheadKbps;
    }
    if (media.desktop_initialised) {
        qos_setting_center_->GetDesktopEstimateQuality(desktop, level);
        average += desktop;
        // The maximum leaves five times the average desktop rate for bursts; the ull factor makes
        // the product 64 bits wide, so it cannot wrap in 32.
        maximum += 5ull * desktop;
    }
    if (media.webcam_ready) {
        qos_setting_center_->GetWebcamEstimateQuality(true, webcam, level);
        average += webcam;
        // A small webcam alone gets more room for its key frames.
        const bool small_alone = qos_setting_center_->webcam_qos_idx() == 1 && desktop == 0 && webcam < 100;
        // Needs the desktop rate, so this block comes after the desktop one; desktop is still 0 if
        // that was skipped. At webcam index 1 and no desktop, 80 kbps adds 240 instead of 160,
        // while 100 kbps is no longer small and adds 200.
        maximum += (small_alone ? 3ull : 2ull) * webcam;
    }
    VX_LOG(LS_INFO_FORCED) << "average_estimate_data_rate = " << average << ", max_estimate_data_rate = " << maximum
                           << ", audio_bitrate_kbps = " << audio << ", desktop_bitrate_kbps = " << desktop
                           << ", webcam_bitrate_kbps = " << webcam;
    return true;
}

// Applies the centre's current values to the local tracks that are ready. A track that refuses its
// quality is logged and the others are still configured, so the result is true in either case.
bool PeerConnectionConductorImp::CheckAndSetQos() {
    const LocalMediaState media = LocalMedia();
    if (AudioLocalTrack* microphone = InitialisedMicrophoneTrack()) {
        unsigned kbps = 0;
        qos_setting_center_->GetMicrophoneQuality(media.microphone_loopback_mixing, kbps);
        // The centre works in kbps and the track takes bits per second: 32 becomes 32000.
        if (!microphone->ConfigureQuality(1000 * kbps)) {
            VX_LOG(LS_ERROR) << "failed in microphone_track_->ConfigureQuality";
        }
        microphone->IsVoiceActive(false);
    }
    if (media.webcam_ready) {
        unsigned kbps = 0, framerate = 0;
        qos_setting_center_->GetWebcamQuality(true, kbps, framerate);
        VideoLocalTrack* webcam = InitialisedVideoTrack(0);
        // The track is looked up again after webcam_ready was tested, so null is still handled,
        // with the same error as a refused quality.
        if (webcam == nullptr || !webcam->ConfigureQuality(1000 * kbps, framerate)) {
            VX_LOG(LS_ERROR) << "failed in webcam_track_->ConfigureQuality";
        }
    }
    if (VideoLocalTrack* desktop = media.desktop_initialised ? InitialisedVideoTrack(1) : nullptr) {
        unsigned width = 0, height = 0;
        qos_setting_center_->GetDesktopResolution(width, height);
        // Only a change of both sides is applied.
        if (width != 0 && height != 0 && width != media.desktop_width && height != media.desktop_height) {
            // Zero on either side means there is no size to apply. From 1920x1080, a wanted
            // 1280x720 is applied but 1280x1080 is not, because its height is unchanged.
            SetDesktopCaptureSizeOfTrack(width, height);
            VX_LOG(LS_INFO) << "Desktop resolution changes due to qdi changes.";
        }
        unsigned kbps = 0, framerate = 0, key_interval_s = 0;
        qos_setting_center_->GetDesktopQuality(kbps, framerate, key_interval_s);
        if (!desktop->ConfigureQuality(1000 * kbps, framerate)) {
            VX_LOG(LS_ERROR) << "failed in desktop_track_->ConfigureQuality";
        }
        // The interval is scaled by 1000 like the bitrate above: 2 is passed on as 2000.
        SetDesktopKeyIntervalOfTrack(1000 * key_interval_s);
    }
    return true;
}

bool PeerConnectionConductorImp::SendClientQosIndexToServer() {
    // Starting values for the indexes that GetQosIndex fills in; one it left untouched would be
    // sent as 100.
    unsigned qvi = 100, qdi = 100, qai = 100, qai_loopback = 100;
    qos_setting_center_->GetQosIndex(qvi, qdi, qai, qai_loopback);
    return sctp_handler_->SendCurrentQosIndex(qvi, qdi, qai, qai_loopback);
}

bool PeerConnectionConductorImp::UploadQosIndexTask(const QosIndexSetting& setting) {
    VX_LOGF(LS_INFO_FORCED, "OnUploadQosChanged is processing, qvi = %u, qai = %u, qdi = %u, qvi_v = %u, "
            "qai_loopback = %u", setting.qvi, setting.qai, setting.qdi, setting.qvi_v, setting.qai_loopback);
    // Fetched before SetQosIndex replaces them. All four are needed for the call, but just the
    // webcam and desktop indexes are compared afterwards.
    unsigned old_qvi = 0, old_qdi = 0, old_qai = 0, old_table = 0;
    qos_setting_center_->GetQosIndex(old_qvi, old_qdi, old_qai, old_table);
    if (!qos_setting_center_->SetQosIndex(setting)) {
        VX_LOG(LS_ERROR) << "qos_setting_center_->SetQosIndex";
        return false;
    }
    // Reached only when the centre accepted the indexes; a refused message leaves the estimate and
    // the queued packets alone.
    RestartQualityEstimate(true);
    // A lower index means lower quality here: qvi going from 5 to 3 flushes the webcam queue,
    // while 3 to 5 or an equal value does not.
    FlushLoweredVideo(setting.qvi < old_qvi, setting.qdi < old_qdi);
    return true;
}

bool PeerConnectionConductorImp::UploadQosConfigTask(const QosConfigSetting& s, bool is_enable) {
    VX_LOG(LS_INFO_FORCED) << "OnUploadQosChanged SetQosConfig is processing, config_setting : "
                           << "is_enable = " << is_enable << ", webcam_bitrate_kbps = " << s.webcam_bitrate_kbps
                           << ", webcam_bitrate_kbps_on_voice_active = " << s.webcam_bitrate_on_voice_active
                           << ", webcam_framerate = " << s.webcam_framerate
                           << ", webcam_framerate_on_voice_active = " << s.webcam_framerate_on_voice_active
                           << ", webcam_width = " << s.webcam_width << ", webcam_height = " << s.webcam_height
                           << ", webcam_resolution_profile = " << static_cast<int32_t>(s.webcam_resolution_profile)
                           << ", desktop_bitrate_kbps = " << s.desktop_bitrate
                           << ", desktop_framerate = " << s.desktop_framerate
                           << ", desktop_width = " << s.desktop_width << ", desktop_height = " << s.desktop_height
                           << ", desktop_resolution_profile = " << static_cast<int32_t>(s.desktop_resolution_profile)
                           << ", microphone_bitrate_kbps = " << s.microphone_bitrate
                           << ", microphone_bitrate_kbps_on_loopback_mixing = " << s.microphone_bitrate_on_voice_active;
    // Zero fields keep the current values; a size must be a sane one.
    if ((s.desktop_width != 0 || s.desktop_height != 0) && !IsSaneDesktopSize(s.desktop_width, s.desktop_height)) {
        // One nonzero side is enough to require a sane size, so 1280x0 goes through the check
        // while 0x0 skips it. Refusing here drops the whole configuration before anything has been
        // stored.
        VX_LOG(LS_WARNING) << "refused quality configuration, desktop size " << s.desktop_width << "x"
                           << s.desktop_height;
        return false;
    }
    // Read before SetQosConfig overwrites them; the bitrates are compared below, while the frame
    // rates and key interval are fetched because the getters fill them too.
    unsigned webcam_kbps = 0, webcam_fps = 0, desktop_kbps = 0, desktop_fps = 0, key_interval = 0;
    qos_setting_center_->GetWebcamQuality(false, webcam_kbps, webcam_fps);
    qos_setting_center_->GetDesktopQuality(desktop_kbps, desktop_fps, key_interval);
    if (!qos_setting_center_->SetQosConfig(s, is_enable)) {
        VX_LOG(LS_ERROR) << "qos_setting_center_->SetQosConfig";
        return false;
    }
    RestartQualityEstimate(true);
    // A field of 0 keeps the current value yet counts as lower here.
    FlushLoweredVideo(s.webcam_bitrate_kbps < webcam_kbps, s.desktop_bitrate < desktop_kbps);
    return true;
}

// Drops unsent packets of a stream whose quality went down and whose device slot is on, slot 0 for
// the webcam and slot 1 for the desktop. Raised quality leaves the queue as it is.
void PeerConnectionConductorImp::FlushLoweredVideo(bool webcam_lowered, bool desktop_lowered) {
    // Packets queued at the old quality would only delay the new one.
    if (webcam_lowered && device_enabled_[0]) {
        rtp_paced_sender_->FlushSsrcUnsend(kWebcamSsrc);
    }
    if (desktop_lowered && device_enabled_[1]) {
        rtp_paced_sender_->FlushSsrcUnsend(kDesktopSsrc);
    }
}

// Bit 0 switches DTX on, while bit 1 switches CBR off. So flags 0 gives CBR without DTX, 1 gives
// both, 2 gives neither and 3 gives DTX without CBR.
bool PeerConnectionConductorImp::AudioUploadConfigTask(uint32_t flags, uint32_t drop_rate) {
    const bool is_enable_DTX = (flags & 1u) != 0;
    const bool is_enable_CBR = (flags & 2u) == 0;
    VX_LOG(LS_INFO) << "OnAudioUploadConfigChanged is processing, is_enable_DTX = " << is_enable_DTX
                    << ", is_enable_CBR = " << is_enable_CBR << ", drop_rate = " << drop_rate;
    if (!qos_setting_center_) return false;
    // Stored whether or not a microphone track exists; an initialised one is then updated at once.
    // drop_rate goes to the centre alone and is not passed to the track.
    qos_setting_center_->is_enable_DTX = is_enable_DTX;
    qos_setting_center_->is_enable_CBR = is_enable_CBR;
    qos_setting_center_->drop_rate = drop_rate;
    if (AudioLocalTrack* track = InitialisedMicrophoneTrack()) {
        track->SetAudioUploadConfig(is_enable_DTX, is_enable_CBR);
    }
    return true;
}

}  // namespace vxrtc
