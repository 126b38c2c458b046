#ifndef VXRTC_NETWORK_BANDWIDTH_CONTROL_LOSS_BASED_BANDWIDTH_ESTIMATION_H_
#define VXRTC_NETWORK_BANDWIDTH_CONTROL_LOSS_BASED_BANDWIDTH_ESTIMATION_H_

#include <cstdint>

namespace vxrtc {

// The pacer's budget scale from the share of packets it could not hand to a
// line. Used by one thread.
class LossBasedBandwidthEstimation {
public:
    LossBasedBandwidthEstimation() { Reset(); }
    ~LossBasedBandwidthEstimation() { Reset(); }

    bool Initialize() { return Reset(); }
    bool Finalize() { return Reset(); }
    bool SetBound(double upper, double lower);
    bool SetThreshold(double low, double high);
    bool OnSend(uint32_t n);
    bool OnDrop(uint32_t n);
    double GetAdjustRatio();

private:
    bool Reset();

    uint32_t drop_count_ = 0;
    uint32_t send_count_ = 0;
    double ratio_ = 1.0;
    double upper_bound_ = 1.0;
    double lower_bound_ = 0.01;
    double low_threshold_ = 0.02;
    double high_threshold_ = 0.1;
};

}  // namespace vxrtc

#endif  // VXRTC_NETWORK_BANDWIDTH_CONTROL_LOSS_BASED_BANDWIDTH_ESTIMATION_H_
