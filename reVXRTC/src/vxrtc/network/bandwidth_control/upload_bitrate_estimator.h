#ifndef VXRTC_NETWORK_BANDWIDTH_CONTROL_UPLOAD_BITRATE_ESTIMATOR_H_
#define VXRTC_NETWORK_BANDWIDTH_CONTROL_UPLOAD_BITRATE_ESTIMATOR_H_

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "vxrtc/network/transport_channel_observer.h"

namespace vxrtc {

struct UploadTimeOutDurationInfo {
    uint32_t sent_bytes = 0;
    int64_t timeout_duration_us = 0;
    int64_t sent_duration_us = 0;
};

// Turns the durations of blocking sends into a sent bitrate and time-out
// ratios every five seconds. Entered by every line's sending thread.
class UploadBitrateEstimator {
public:
    static constexpr int64_t kPeriodUs = 5000000;
    // Monotonic microseconds; the default reads the steady clock.
    using MicrosecondClock = std::function<int64_t()>;

    explicit UploadBitrateEstimator(MicrosecondClock clock = nullptr);
    ~UploadBitrateEstimator();
    UploadBitrateEstimator(const UploadBitrateEstimator&) = delete;
    UploadBitrateEstimator& operator=(const UploadBitrateEstimator&) = delete;

    bool Initialize(TransportChannelObserver* observer);
    bool Finalize();
    void SetViceSize(uint32_t n);

    bool OnSendData(uint32_t bytes, int64_t duration_us);
    bool OnTimeOut(int64_t duration_us);
    bool OnViceSendData(uint32_t bytes, int64_t duration_us, uint32_t index);
    bool OnViceTimeOut(int64_t duration_us, uint32_t index);

private:
    struct Report {
        bool due = false;
        double bitrate = 0;
        double timeout_ratio = 0;
        double timeout_ratio_sc = 0;
        TransportChannelObserver* observer = nullptr;
    };

    // Under mutex_: count() adds one report (false refuses it), then the
    // estimate is updated and delivered after the lock is released.
    template <typename Count>
    bool Record(Count count);
    void UpdateEstimatedSentBitrate(int64_t period_us, uint32_t bytes, int64_t sent_duration_us);
    // Under mutex_: the estimate when the period is over.
    Report UpdateLocked();
    void Deliver(const Report& report);
    int64_t Now() const;
    void ResetLocked();

    bool inited_ = false;
    uint32_t sent_bytes_ = 0;
    int64_t sent_duration_ms_ = 0;  // microseconds, despite the name
    int64_t timeout_duration_us_ = 0;
    double estimated_sent_bitrate_ = 0;
    double timeout_ratio_ = 0;
    std::vector<UploadTimeOutDurationInfo> vice_infos_;
    TransportChannelObserver* observer_ = nullptr;
    MicrosecondClock clock_;
    int64_t period_start_us_ = 0;
    std::mutex mutex_;
};

}  // namespace vxrtc

#endif  // VXRTC_NETWORK_BANDWIDTH_CONTROL_UPLOAD_BITRATE_ESTIMATOR_H_
