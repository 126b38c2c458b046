#ifndef VXRTC_NETWORK_BANDWIDTH_CONTROL_NETWORK_QUALITY_INDICATOR_H_
#define VXRTC_NETWORK_BANDWIDTH_CONTROL_NETWORK_QUALITY_INDICATOR_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

#include "vxrtc/stats/stats_records.h"

namespace Json {
class Value;
}

namespace vxrtc {

enum NETWORK_QUALITY_LEVEL : int32_t {
    NETWORK_QUALITY_GOOD = 0,
    NETWORK_QUALITY_ACCETPABLE = 1,
    NETWORK_QUALITY_POOR = 2,
    NETWORK_QUALITY_LEVEL_UNAVAILABLE = 3,
};

// One entry of the relay's remote video channel list, kept as it came.
struct REMOTE_VIDEO_CHANNEL_ATTRIBUTE {
    uint32_t value;
};
static_assert(sizeof(REMOTE_VIDEO_CHANNEL_ATTRIBUTE) == 4, "one word per channel");

// Keeps the latest figures of the meeting's network for the local user and
// turns them into an upload and a download level. No lock of its own: the
// conductor's task thread calls it, except SetVoiceActiveCount (timer loop).
class NetworkQualityIndicator {
public:
    struct LocalVideoTrackInfo {
        bool enabled;
        LatestLocalVideoTrackStats stats;
        uint32_t required_kbps;
    };
    struct LocalAudioTrackInfo {
        bool enabled;
        uint32_t required_kbps;
        uint32_t sending_queue_size;
        uint32_t sending_queue_upperbound;
    };

    NetworkQualityIndicator();
    ~NetworkQualityIndicator();

    NetworkQualityIndicator(const NetworkQualityIndicator&) = delete;
    NetworkQualityIndicator& operator=(const NetworkQualityIndicator&) = delete;

    bool Initialize();
    bool Finalize();

    bool SetTransportInfo(const Json::Value& stats);
    bool SetLocalWebcamTrackInfo(const Json::Value& stats, uint32_t kbps, bool enabled);
    bool SetLocalDesktopTrackInfo(const Json::Value& stats, uint32_t kbps, bool enabled);
    bool SetLocalAudioTrackInfo(uint32_t kbps, double unused, bool enabled);
    bool SetLocalAudioTrackSendingQueueInfo(uint32_t size, uint32_t upper_bound);
    bool SetSendingInfo(double bitrate, double timeout_ratio, double assistant_timeout_ratio);
    bool GetSendingInfo(double& bitrate, double& timeout_ratio, double& assistant_timeout_ratio);
    bool SetLowBandwidthIndicator(bool low_bandwidth);
    bool GetLowBandwidthIndicator(bool& low_bandwidth);
    bool GetPacketLostCount(uint32_t& count);
    bool SetRemoteVideoTracklInfo(const REMOTE_VIDEO_CHANNEL_ATTRIBUTE* channels, uint32_t count);

    void SetVoiceActiveCount(uint32_t count);
    void SetIsReceivingDesktop(bool receiving);
    bool GetIsReceivingDesktop() const { return is_receiving_desktop_; }
    void SetIsDecodeRemoteVideoFrame(bool decode);
    void SetRtpReceivePackcetLostRatio(uint32_t ssrc, float ratio);
    void SetVideokBitateBound(uint32_t webcam_kbps, uint32_t desktop_kbps);

    bool GetNetworkQualityIndicator(NETWORK_QUALITY_LEVEL& upload, NETWORK_QUALITY_LEVEL& download,
                                    uint32_t& upload_bitrate, uint32_t& download_bitrate, uint32_t& required_kbps,
                                    uint32_t current_estimate_kbps);
    bool GetLocalVideoTrackQuality(const LocalVideoTrackInfo& info, NETWORK_QUALITY_LEVEL& level);
    bool isAudioDrop();

private:
    bool SetLocalVideoTrackInfo(const Json::Value& stats, uint32_t kbps, bool enabled, uint32_t overhead_kbps,
                                LocalVideoTrackInfo& info);
    bool CheckInited() const;

    bool inited_ = false;
    std::atomic<uint32_t> voice_active_count_{1};
    LatestTotalTransportStats transport_stats_;
    LocalVideoTrackInfo local_webcam_track_info_;
    LocalVideoTrackInfo local_desktop_track_info_;
    LocalAudioTrackInfo local_microphone_track_info_;
    double estimated_sent_bitrate_ = 0;
    double timeout_ratio_ = 0;
    double assistant_timeout_ratio_ = 0;
    bool low_bandwidth_ = false;
    bool is_receiving_desktop_ = false;
    bool is_decode_remote_video_frame_ = false;
    std::map<uint32_t, float> recv_loss_ratios_;
    std::vector<REMOTE_VIDEO_CHANNEL_ATTRIBUTE> remote_video_channels_;
    uint32_t ignore_webcam_count_ = 0;
    uint32_t ignore_desktop_count_ = 0;
    uint32_t lowestWebcamkbitrate_ = 0;
    uint32_t lowestDesktopkbitrate_ = 0;
};

}  // namespace vxrtc

#endif  // VXRTC_NETWORK_BANDWIDTH_CONTROL_NETWORK_QUALITY_INDICATOR_H_
