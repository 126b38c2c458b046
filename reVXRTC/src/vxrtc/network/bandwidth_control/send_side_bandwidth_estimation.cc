#include "vxrtc/network/bandwidth_control/send_side_bandwidth_estimation.h"

#include <algorithm>

#include "vx_utility/logging.h"

namespace vxrtc {
namespace {
constexpr int64_t kStartPhaseMs = 2000;
constexpr int64_t kMinHistoryWindowMs = 1000;
constexpr int64_t kFeedbackIntervalMs = 1500;
constexpr double kFeedbackTimeoutIntervals = 1.2;  // 1800 ms
constexpr int kLimitNumPackets = 20;
constexpr int64_t kLowBitrateLogPeriodMs = 10000;
}  // namespace

void SendSideBandwidthEstimation::SetBitrates(int send_bitrate, int min_bitrate, int max_bitrate) {
    if (send_bitrate > 0) SetSendBitrate(send_bitrate);
    SetMinMaxBitrate(min_bitrate, max_bitrate);
}

void SendSideBandwidthEstimation::SetSendBitrate(int bitrate) {
    if (bitrate <= 0) {
        VX_LOGF(LS_ERROR, "invalid bitrate = %d", bitrate);
        return;
    }
    bitrate_ = static_cast<uint32_t>(bitrate);
    min_bitrate_history_.clear();
}

void SendSideBandwidthEstimation::SetMinMaxBitrate(int min_bitrate, int max_bitrate) {
    if (min_bitrate <= 0) {
        VX_LOGF(LS_ERROR, "invalid min_bitrate = %d", min_bitrate);
        return;
    }
    min_bitrate_configured_ = std::max(static_cast<uint32_t>(min_bitrate), kDefaultMinBitrate);
    if (max_bitrate <= 0)
        max_bitrate_configured_ = kDefaultMaxBitrate;
    else
        max_bitrate_configured_ = std::max(min_bitrate_configured_, static_cast<uint32_t>(max_bitrate));
}

void SendSideBandwidthEstimation::CurrentEstimate(int* bitrate, uint8_t* loss, int64_t* rtt) const {
    if (bitrate) *bitrate = static_cast<int>(bitrate_);
    if (loss) *loss = last_fraction_loss_;
    if (rtt) *rtt = last_round_trip_time_ms_;
}

void SendSideBandwidthEstimation::UpdateReceiverEstimate(int64_t now_ms, uint32_t bitrate) {
    bwe_incoming_ = bitrate;
    bitrate_ = CapBitrateToThresholds(now_ms, bitrate_);
}

void SendSideBandwidthEstimation::UpdateDelayBasedEstimate(int64_t now_ms, uint32_t bitrate) {
    delay_based_bitrate_bps_ = bitrate;
    bitrate_ = CapBitrateToThresholds(now_ms, bitrate_);
}

void SendSideBandwidthEstimation::UpdateReceiverBlock(uint8_t fraction_loss, int64_t rtt_ms, int number_of_packets,
                                                      int64_t now_ms) {
    last_feedback_ms_ = now_ms;
    if (first_report_time_ms_ == -1) first_report_time_ms_ = now_ms;
    last_round_trip_time_ms_ = rtt_ms;
    if (number_of_packets <= 0) return;
    lost_packets_since_last_loss_update_Q8_ += fraction_loss * number_of_packets;
    expected_packets_since_last_loss_update_ += number_of_packets;
    if (expected_packets_since_last_loss_update_ < kLimitNumPackets) return;
    has_decreased_since_last_fraction_loss_ = false;
    last_fraction_loss_ =
        static_cast<uint8_t>(lost_packets_since_last_loss_update_Q8_ / expected_packets_since_last_loss_update_);
    lost_packets_since_last_loss_update_Q8_ = 0;
    expected_packets_since_last_loss_update_ = 0;
    last_packet_report_ms_ = now_ms;
    UpdateEstimate(now_ms);
}

bool SendSideBandwidthEstimation::IsInStartPhase(int64_t now_ms) const {
    return first_report_time_ms_ == -1 || now_ms - first_report_time_ms_ < kStartPhaseMs;
}

void SendSideBandwidthEstimation::UpdateEstimate(int64_t now_ms) {
    uint32_t new_bitrate = bitrate_;
    if (last_fraction_loss_ == 0 && IsInStartPhase(now_ms)) {
        if (bwe_incoming_ > new_bitrate) new_bitrate = CapBitrateToThresholds(now_ms, bwe_incoming_);
        if (delay_based_bitrate_bps_ > new_bitrate)
            new_bitrate = CapBitrateToThresholds(now_ms, delay_based_bitrate_bps_);
        if (new_bitrate != bitrate_) {
            bitrate_ = new_bitrate;
            min_bitrate_history_.clear();
            min_bitrate_history_.emplace_back(now_ms, bitrate_);
            return;
        }
    }
    UpdateMinHistory(now_ms);
    if (last_packet_report_ms_ == -1) {
        bitrate_ = CapBitrateToThresholds(now_ms, bitrate_);
        return;
    }
    const int64_t since_report = now_ms - last_packet_report_ms_;
    if (since_report < static_cast<int64_t>(kFeedbackTimeoutIntervals * kFeedbackIntervalMs)) {
        if (last_fraction_loss_ <= 5) {
            new_bitrate = static_cast<uint32_t>(min_bitrate_history_.front().second * 1.08 + 0.5) + 1000;
        } else if (last_fraction_loss_ >= 27 && !has_decreased_since_last_fraction_loss_ &&
                   now_ms - time_last_decrease_ms_ >= last_round_trip_time_ms_ + 300) {
            new_bitrate = static_cast<uint32_t>(static_cast<uint64_t>(bitrate_) * (512 - last_fraction_loss_) / 512);
            time_last_decrease_ms_ = now_ms;
            has_decreased_since_last_fraction_loss_ = true;
        }
    }
    bitrate_ = CapBitrateToThresholds(now_ms, new_bitrate);
}

void SendSideBandwidthEstimation::UpdateMinHistory(int64_t now_ms) {
    while (!min_bitrate_history_.empty() && now_ms - min_bitrate_history_.front().first + 1 > kMinHistoryWindowMs)
        min_bitrate_history_.pop_front();
    while (!min_bitrate_history_.empty() && bitrate_ <= min_bitrate_history_.back().second)
        min_bitrate_history_.pop_back();
    min_bitrate_history_.emplace_back(now_ms, bitrate_);
}

uint32_t SendSideBandwidthEstimation::CapBitrateToThresholds(int64_t now_ms, uint32_t bitrate) {
    if (bwe_incoming_ > 0 && bitrate > bwe_incoming_) bitrate = bwe_incoming_;
    if (delay_based_bitrate_bps_ > 0 && bitrate > delay_based_bitrate_bps_) bitrate = delay_based_bitrate_bps_;
    if (bitrate > max_bitrate_configured_) bitrate = max_bitrate_configured_;
    if (bitrate < min_bitrate_configured_) {
        if (last_low_bitrate_log_ms_ == -1 || now_ms - last_low_bitrate_log_ms_ > kLowBitrateLogPeriodMs) {
            VX_LOG(LS_WARNING) << "Estimated available bandwidth " << bitrate / 1000
                               << " kbps is below configured min bitrate " << min_bitrate_configured_ / 1000
                               << " kbps.";
            last_low_bitrate_log_ms_ = now_ms;
        }
        bitrate = min_bitrate_configured_;
    }
    return bitrate;
}

}  // namespace vxrtc
