#ifndef VXRTC_API_UPLOAD_QUALITY_DECISION_H_
#define VXRTC_API_UPLOAD_QUALITY_DECISION_H_

#include <cstdint>

namespace vxrtc {

enum class UploadQualityAction { kKeep, kUpgrade, kDowngrade };

struct UploadQualityStep {
    uint32_t new_level;
    UploadQualityAction action;
};

// The upload rates a statistics period compares, in kbps: the pacer's,
// unless a test scripts them.
class UploadRateSource {
public:
    virtual ~UploadRateSource() {}
    virtual double SentKbps() = 0;
    virtual void EstimateKbps(uint64_t& average, uint64_t& maximum) = 0;
    // Share of the period's slots in which line 0 held back what it could
    // not carry (0..1).
    virtual double MainLineBackloggedShare() { return 0; }
};

// The upgrade state machine of the statistics period: two periods at a
// raised estimate before a step up is taken; a step down only from level 0.
class UploadQualityDecision {
public:
    static constexpr double kUploadUpgradeRatio = 0.98;
    static constexpr double kUploadDownloadRatio = 0.85;
    // A video sending queue this long on average over a period stands: the
    // link does not carry what the encoders make, whatever the ratio says
    // (the pacer's sent rate counts what it handed on, and a ratio inside
    // the band lets that queue grow without bound).
    static constexpr uint32_t kStandingQueuePackets = 10;
    // Line 0 backlogged in this share of a period's slots: the link's own
    // queue stands full in front of the sound, while the pacer's stays short.
    static constexpr double kBackloggedShare = 0.5;
    // A downgrade fits the pictures to this share of what was sent: fitted
    // to all a saturated link carries, its queue never drains.
    static constexpr double kDowngradeFitShare = 0.85;

    // Sent rate over the average estimated rate; neutral when there is no
    // estimate.
    static double QualityRatio(double sent_kbps, uint64_t average_estimate_kbps);

    // One period's transition from `level` (0..2); both comparisons strict.
    static UploadQualityStep Decide(uint32_t level, double ratio, bool reach_server_suggest_qos);
    // The same, with a standing video queue or a backlogged line 0 a
    // downgrade from any level.
    static UploadQualityStep Decide(uint32_t level, double ratio, bool reach_server_suggest_qos,
                                    uint32_t video_queue_avg, double backlogged_share = 0);
};

}  // namespace vxrtc

#endif  // VXRTC_API_UPLOAD_QUALITY_DECISION_H_
