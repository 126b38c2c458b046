#include "vxrtc/api/upload_quality_decision.h"

#include "vx_utility/logging.h"

namespace vxrtc {

double UploadQualityDecision::QualityRatio(double sent_kbps, uint64_t average_estimate_kbps) {
    if (average_estimate_kbps == 0) {
        return kUploadUpgradeRatio;
    }
    return sent_kbps / static_cast<double>(average_estimate_kbps);
}

UploadQualityStep UploadQualityDecision::Decide(uint32_t level, double ratio, bool reach_server_suggest_qos,
                                                uint32_t video_queue_avg, double backlogged_share) {
    if (video_queue_avg >= kStandingQueuePackets) {
        VX_LOG(LS_INFO_FORCED) << "video sending queue stands at " << video_queue_avg
                               << " packets, downgrade Qos, current_upgrade_level = " << level;
        return {0, UploadQualityAction::kDowngrade};
    }
    if (backlogged_share >= kBackloggedShare) {
        VX_LOG(LS_INFO_FORCED) << "line 0 backlogged in " << static_cast<int>(backlogged_share * 100)
                               << " % of the period, downgrade Qos, current_upgrade_level = " << level;
        return {0, UploadQualityAction::kDowngrade};
    }
    return Decide(level, ratio, reach_server_suggest_qos);
}

UploadQualityStep UploadQualityDecision::Decide(uint32_t level, double ratio, bool reach_server_suggest_qos) {
    if (ratio > kUploadUpgradeRatio) {
        if (reach_server_suggest_qos) {
            VX_LOG(LS_INFO_FORCED) << "Current Qos reach server suggest value, stop trying upgrade bitrate";
            return {0, UploadQualityAction::kKeep};
        }
        VX_LOG(LS_INFO_FORCED) << "quality_ratio(" << ratio << ") more than kUploadUpgradeRatio("
                               << kUploadUpgradeRatio << "), current_upgrade_level = " << level;
        if (level < 2) {
            return {level + 1, UploadQualityAction::kKeep};
        }
        VX_LOG(LS_INFO_FORCED) << "Reach next qos level and perform stably, upgrade Qos";
        return {0, UploadQualityAction::kUpgrade};
    }
    if (ratio < kUploadDownloadRatio) {
        VX_LOG(LS_INFO_FORCED) << "quality_ratio(" << ratio << ") lower than kUploadDownloadRatio("
                               << kUploadDownloadRatio << "), current_upgrade_level = " << level;
        if (level != 0) {
            return {0, UploadQualityAction::kKeep};
        }
        VX_LOG(LS_INFO_FORCED) << "Current qos level don't perform stably, downgrade Qos";
        return {0, UploadQualityAction::kDowngrade};
    }
    VX_LOG(LS_INFO_FORCED) << "quality_ratio(" << ratio
                           << "), don't upgrade/downgrade, use original quality, current_upgrade_level = " << level;
    return {0, UploadQualityAction::kKeep};
}

}  // namespace vxrtc
