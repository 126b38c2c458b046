#include "aurivox/AudioUtility/delay_confirmation.h"

#include <cstdlib>

#include "aurivox/AudioUtility/aurivox_log.h"

#define ESTIMATOR_LOG(...) \
  ::aurivox::LogZorvik("../AudioUtility/DelayEstimator", __LINE__, ::vx_utility::LS_INFO, __VA_ARGS__)

namespace aurivox {

bool DelayConfirmation::OnReading(int d) {
  if (!has_delay_) {
    searching_ = true;
  } else {
    const int prev = delay_;
    const bool drifted = prev < 0 ? (d < prev || d - prev > kConsistentMs)
                                  : (d < 0 || std::abs(prev - d) > kConsistentMs);
    if (drifted) searching_ = true;
  }
  if (!searching_) return false;
  if (count_ == 0) {
    candidate_ = d;
    count_ = 1;
    return false;
  }
  if (std::abs(d - candidate_) > kConsistentMs) {
    count_ = 0;
    if (has_delay_) searching_ = false;
    return false;
  }
  if (count_ > 2) return true;
  ++count_;
  return false;
}

void DelayConfirmation::OnUnusable() {
  count_ = 0;
  if (has_delay_) searching_ = false;
}

void DelayConfirmation::Confirm(int delay) {
  m_large_negative_delay_candidate = 0;
  m_continuous_detected_large_negative_delay_count = 0;
  has_delay_ = true;
  delay_ = delay;
  searching_ = false;
}

void DelayConfirmation::Settle(int candidate, int64_t time_ms) {
  ClearCandidate();
  if (candidate > kHugeNegativeMs) {
    Confirm(candidate);
    return;
  }
  ESTIMATOR_LOG("[DelayEstimator] The confirmed delay is a huge negative number: %d, need further observation @%lld ms\n",
                candidate, static_cast<long long>(time_ms));
  ESTIMATOR_LOG(
      "[DelayEstimator] m_large_negative_delay_candidate = %d, m_continuous_detected_large_negative_delay_count = %d\n",
      m_large_negative_delay_candidate, m_continuous_detected_large_negative_delay_count);
  if (m_continuous_detected_large_negative_delay_count == 0 ||
      std::abs(m_large_negative_delay_candidate - candidate) > kHugeNegativeSpreadMs) {
    m_large_negative_delay_candidate = candidate;
    m_continuous_detected_large_negative_delay_count = 1;
  } else if (m_continuous_detected_large_negative_delay_count > 2) {
    ESTIMATOR_LOG("[DelayEstimator] Confirmed and report huge negative delay: %d @%lld ms\n",
                  m_large_negative_delay_candidate, static_cast<long long>(time_ms));
    Confirm(m_large_negative_delay_candidate);
    return;
  } else {
    ++m_continuous_detected_large_negative_delay_count;
  }
  searching_ = false;
}

void DelayConfirmation::Drop() { ClearCandidate(); }

void DelayConfirmation::SetResult(bool has_delay, int delay) {
  has_delay_ = has_delay;
  delay_ = delay;
}

void DelayConfirmation::ClearCandidate() {
  candidate_ = 0;
  count_ = 0;
}

void DelayConfirmation::Reset() { *this = DelayConfirmation(); }

}  // namespace aurivox
