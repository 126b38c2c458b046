#include "vxrtc/network/bandwidth_control/upload_bitrate_estimator.h"

#include <chrono>

#include "vx_utility/logging.h"

namespace vxrtc {

UploadBitrateEstimator::UploadBitrateEstimator(MicrosecondClock clock) : clock_(std::move(clock)) {
    period_start_us_ = Now();
}

UploadBitrateEstimator::~UploadBitrateEstimator() { Finalize(); }

int64_t UploadBitrateEstimator::Now() const {
    if (clock_) return clock_();
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void UploadBitrateEstimator::ResetLocked() {
    vice_infos_.clear();
    sent_bytes_ = 0;
    sent_duration_ms_ = 0;
    timeout_duration_us_ = 0;
    estimated_sent_bitrate_ = 0;
    timeout_ratio_ = 0;
}

bool UploadBitrateEstimator::Initialize(TransportChannelObserver* observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    inited_ = false;
    ResetLocked();
    period_start_us_ = Now();
    observer_ = observer;
    inited_ = true;
    return true;
}

bool UploadBitrateEstimator::Finalize() {
    std::lock_guard<std::mutex> lock(mutex_);
    inited_ = false;
    ResetLocked();
    observer_ = nullptr;
    return true;
}

void UploadBitrateEstimator::SetViceSize(uint32_t n) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (vice_infos_.size() < n) vice_infos_.resize(n);
}

template <typename Count>
bool UploadBitrateEstimator::Record(Count count) {
    Report report;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!inited_) {
            VX_LOG(LS_ERROR) << "non-init";
            return false;
        }
        if (!count()) return false;
        report = UpdateLocked();
    }
    Deliver(report);
    return true;
}

bool UploadBitrateEstimator::OnSendData(uint32_t bytes, int64_t duration_us) {
    return Record([&] {
        sent_bytes_ += bytes;
        sent_duration_ms_ += duration_us;
        return true;
    });
}

bool UploadBitrateEstimator::OnTimeOut(int64_t duration_us) {
    return Record([&] {
        sent_duration_ms_ += duration_us;
        timeout_duration_us_ += duration_us;
        return true;
    });
}

bool UploadBitrateEstimator::OnViceSendData(uint32_t bytes, int64_t duration_us, uint32_t index) {
    return Record([&] {
        if (index >= vice_infos_.size()) return false;
        vice_infos_[index].sent_bytes += bytes;
        vice_infos_[index].sent_duration_us += duration_us;
        if (duration_us < 0) VX_LOGF(LS_WARNING, "duration_us = %d", static_cast<int>(duration_us));
        return true;
    });
}

bool UploadBitrateEstimator::OnViceTimeOut(int64_t duration_us, uint32_t index) {
    return Record([&] {
        if (index >= vice_infos_.size()) return false;
        vice_infos_[index].timeout_duration_us += duration_us;
        vice_infos_[index].sent_duration_us += duration_us;
        if (duration_us < 0) VX_LOGF(LS_WARNING, "duration_us = %d", static_cast<int>(duration_us));
        return true;
    });
}

void UploadBitrateEstimator::UpdateEstimatedSentBitrate(int64_t period_us, uint32_t bytes,
                                                        int64_t sent_duration_us) {
    const double bits_per_s_busy = 8.0 * 1000000.0 * bytes;
    if (sent_duration_us > 0) {
        const double s = static_cast<double>(sent_duration_us);
        estimated_sent_bitrate_ += (static_cast<double>(period_us) / s) * (bits_per_s_busy / s);
    } else if (period_us > 0) {
        estimated_sent_bitrate_ += bits_per_s_busy / static_cast<double>(period_us);
    }
}

UploadBitrateEstimator::Report UploadBitrateEstimator::UpdateLocked() {
    Report report;
    const int64_t now = Now();
    const int64_t period = now - period_start_us_;
    if (period < kPeriodUs) return report;
    if (period < sent_duration_ms_) VX_LOG(LS_WARNING) << "invalid sent_duration_ms_";

    estimated_sent_bitrate_ = 0;
    UpdateEstimatedSentBitrate(period, sent_bytes_, sent_duration_ms_);
    if (sent_duration_ms_ > 0)
        timeout_ratio_ = static_cast<double>(timeout_duration_us_) / static_cast<double>(sent_duration_ms_);

    double timeout_ratio_sc = 1.0;
    bool any_vice_sent = false;
    for (auto& info : vice_infos_) {
        UpdateEstimatedSentBitrate(period, info.sent_bytes, info.sent_duration_us);
        if (info.sent_duration_us > 0) {
            const double r =
                static_cast<double>(info.timeout_duration_us) / static_cast<double>(info.sent_duration_us);
            if (r < timeout_ratio_sc) timeout_ratio_sc = r;
            any_vice_sent = true;
        }
        info = UploadTimeOutDurationInfo();
    }
    if (!any_vice_sent) timeout_ratio_sc = 0;

    sent_bytes_ = 0;
    sent_duration_ms_ = 0;
    timeout_duration_us_ = 0;
    period_start_us_ = now;

    VX_LOGF(LS_INFO, "estimated_sent_bitrate_ = %.0f kbps, timeout_ratio_ = %.2f, timeout_ratio_sc_ = %.2f",
            estimated_sent_bitrate_ / 1024, timeout_ratio_, timeout_ratio_sc);
    report.due = true;
    report.bitrate = estimated_sent_bitrate_;
    report.timeout_ratio = timeout_ratio_;
    report.timeout_ratio_sc = timeout_ratio_sc;
    report.observer = observer_;
    return report;
}

void UploadBitrateEstimator::Deliver(const Report& report) {
    if (report.due && report.observer)
        report.observer->OnUploadInfo(report.bitrate, report.timeout_ratio, report.timeout_ratio_sc);
}

}  // namespace vxrtc
