#ifndef VX_UTILITY_STANDING_BACKLOG_H_
#define VX_UTILITY_STANDING_BACKLOG_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace vx_utility {

// Finds the part of a playout queue that only adds delay. The consumer
// reports the depth left at each take; the least depth seen over a window of
// takes is what never got used to cover late input, and the part of it above
// the target is a standing backlog to drop. Jitter cover comes and goes within
// the window and stays. The takes are its clock: it also paces the line that
// reports the drops. Not thread-safe: used under the queue's own lock.
class StandingBacklog {
 public:
  // `target` entries are kept beyond the least depth; `window` takes make one
  // judgement; a report line is due at most once per `log_period` takes.
  StandingBacklog(size_t target, uint32_t window, uint64_t log_period);

  // One take left `depth` entries: how many of the oldest to drop now (0
  // except at the end of a window over which the depth stood above target).
  size_t OnTake(size_t depth);

  // A take was made from `queue` (oldest first): drops its standing backlog
  // from the front and returns how many entries went.
  template <typename Queue>
  size_t TrimAfterTake(Queue* queue) {
    const size_t excess = std::min(OnTake(queue->size()), queue->size());
    queue->erase(queue->begin(), queue->begin() + static_cast<std::ptrdiff_t>(excess));
    return excess;
  }

  // True when a line may be written now (something was dropped since the
  // previous line and that line is a log period of takes old), with the
  // entries dropped since the previous line.
  bool ReportDue(uint64_t* dropped);

  // Forgets the current window, as after a gap in the stream.
  void Reset();

  uint64_t total_dropped() const { return total_dropped_; }

 private:
  const size_t target_;
  const uint32_t window_;
  const uint64_t log_period_;
  size_t least_ = SIZE_MAX;
  uint32_t window_takes_ = 0;
  uint64_t takes_ = 0;
  uint64_t unreported_ = 0;
  uint64_t total_dropped_ = 0;
  bool logged_ = false;
  uint64_t last_log_ = 0;
};

}  // namespace vx_utility

#endif  // VX_UTILITY_STANDING_BACKLOG_H_
