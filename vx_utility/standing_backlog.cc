/*
 * Tracks the least depth over a window of takes, returns its part above the target, and tallies
 * drops until a report collects them.
 */
#include "vx_utility/standing_backlog.h"

namespace vx_utility {

StandingBacklog::StandingBacklog(size_t target, uint32_t window, uint64_t log_period)
    : target_(target), window_(window == 0 ? 1 : window), log_period_(log_period) {}

size_t StandingBacklog::OnTake(size_t depth) {
  ++takes_;
  if (depth < least_) least_ = depth;
  if (++window_takes_ < window_) return 0;
  // With target 2 and depths 5, 4, 6, the least is 4, so 2 go.
  const size_t excess = least_ > target_ ? least_ - target_ : 0;
  Reset();
  unreported_ += excess;
  total_dropped_ += excess;
  return excess;
}

bool StandingBacklog::ReportDue(uint64_t* dropped) {
  if (unreported_ == 0) return false;
  // The first report needs no elapsed period.
  if (logged_ && takes_ - last_log_ < log_period_) return false;
  logged_ = true;
  last_log_ = takes_;
  if (dropped) *dropped = unreported_;
  unreported_ = 0;
  return true;
}

void StandingBacklog::Reset() {
  least_ = SIZE_MAX;
  window_takes_ = 0;
}

}  // namespace vx_utility
