#ifndef VXRTC_NETWORK_BANDWIDTH_CONTROL_SEND_SIDE_BANDWIDTH_ESTIMATION_H_
#define VXRTC_NETWORK_BANDWIDTH_CONTROL_SEND_SIDE_BANDWIDTH_ESTIMATION_H_

#include <cstdint>
#include <deque>
#include <utility>

namespace vxrtc {

// Loss-feedback estimate of the send bitrate (bits per second). Carried by
// the engine; nothing feeds it yet.
class SendSideBandwidthEstimation {
public:
    static constexpr uint32_t kDefaultMinBitrate = 50000;
    static constexpr uint32_t kDefaultMaxBitrate = 1000000000;

    SendSideBandwidthEstimation() = default;
    virtual ~SendSideBandwidthEstimation() = default;

    void SetBitrates(int send_bitrate, int min_bitrate, int max_bitrate);
    void SetSendBitrate(int bitrate);
    void SetMinMaxBitrate(int min_bitrate, int max_bitrate);
    int GetMinBitrate() const { return static_cast<int>(min_bitrate_configured_); }
    void CurrentEstimate(int* bitrate, uint8_t* loss, int64_t* rtt) const;
    void UpdateReceiverEstimate(int64_t now_ms, uint32_t bitrate);
    void UpdateDelayBasedEstimate(int64_t now_ms, uint32_t bitrate);
    void UpdateReceiverBlock(uint8_t fraction_loss, int64_t rtt_ms, int number_of_packets, int64_t now_ms);
    bool IsInStartPhase(int64_t now_ms) const;

private:
    void UpdateEstimate(int64_t now_ms);
    void UpdateMinHistory(int64_t now_ms);
    uint32_t CapBitrateToThresholds(int64_t now_ms, uint32_t bitrate);

    std::deque<std::pair<int64_t, uint32_t>> min_bitrate_history_;
    int lost_packets_since_last_loss_update_Q8_ = 0;
    int expected_packets_since_last_loss_update_ = 0;
    uint32_t bitrate_ = 0;
    uint32_t min_bitrate_configured_ = kDefaultMinBitrate;
    uint32_t max_bitrate_configured_ = kDefaultMaxBitrate;
    int64_t last_low_bitrate_log_ms_ = -1;
    bool has_decreased_since_last_fraction_loss_ = false;
    int64_t last_feedback_ms_ = -1;
    int64_t last_packet_report_ms_ = -1;
    int64_t first_report_time_ms_ = -1;
    uint8_t last_fraction_loss_ = 0;
    int64_t last_round_trip_time_ms_ = 0;
    uint32_t bwe_incoming_ = 0;
    uint32_t delay_based_bitrate_bps_ = 0;
    int64_t time_last_decrease_ms_ = 0;
};

}  // namespace vxrtc

#endif  // VXRTC_NETWORK_BANDWIDTH_CONTROL_SEND_SIDE_BANDWIDTH_ESTIMATION_H_
