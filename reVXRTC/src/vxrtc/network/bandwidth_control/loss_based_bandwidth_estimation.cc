#include "vxrtc/network/bandwidth_control/loss_based_bandwidth_estimation.h"

namespace vxrtc {

bool LossBasedBandwidthEstimation::Reset() {
    drop_count_ = 0;
    send_count_ = 0;
    ratio_ = 1.0;
    upper_bound_ = 1.0;
    lower_bound_ = 0.01;
    low_threshold_ = 0.02;
    high_threshold_ = 0.1;
    return true;
}

bool LossBasedBandwidthEstimation::SetBound(double upper, double lower) {
    upper_bound_ = upper;
    lower_bound_ = lower;
    return true;
}

bool LossBasedBandwidthEstimation::SetThreshold(double low, double high) {
    low_threshold_ = low;
    high_threshold_ = high;
    return true;
}

bool LossBasedBandwidthEstimation::OnSend(uint32_t n) {
    send_count_ += n;
    return true;
}

bool LossBasedBandwidthEstimation::OnDrop(uint32_t n) {
    drop_count_ += n;
    return true;
}

double LossBasedBandwidthEstimation::GetAdjustRatio() {
    const uint64_t n = static_cast<uint64_t>(drop_count_) + send_count_;
    if (n == 0) return ratio_;
    const double loss = static_cast<double>(drop_count_) / static_cast<double>(n);
    if (loss < low_threshold_)
        ratio_ *= 1.08;
    else if (loss > high_threshold_)
        ratio_ *= 1.0 - 0.7 * loss;
    if (ratio_ > upper_bound_) ratio_ = upper_bound_;
    if (ratio_ < lower_bound_) ratio_ = lower_bound_;
    drop_count_ = 0;
    send_count_ = 0;
    return ratio_;
}

}  // namespace vxrtc
