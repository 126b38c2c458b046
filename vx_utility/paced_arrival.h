// When the units of a stream would have arrived had the way been as quick
// for each of them as for the quickest of the last few: a unit's media time
// plus the least delay (arrival less media time) over the window. The way's
// jitter (a receiver's poll, packets that come in a bunch, a busy thread)
// drops out, while a lasting change of the delay is followed within a
// window, and at once where the way got quicker.
#ifndef VX_UTILITY_PACED_ARRIVAL_H_
#define VX_UTILITY_PACED_ARRIVAL_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>

namespace vx_utility {

class PacedArrival {
 public:
  // A delay this far over the window's least is no jitter of a working
  // way, loaded or not: the media clock started again or stands, or the way
  // stood still; the window starts again from it.
  static constexpr int64_t kRestartUs = 200000;

  explicit PacedArrival(size_t window) : window_(window > 0 ? window : 1) {}

  // The paced arrival of the unit at `mediaUs` that arrived at `arrivedUs`
  // (both in microseconds, each on a clock of its own).
  int64_t Add(int64_t arrivedUs, int64_t mediaUs) {
    const int64_t delay = arrivedUs - mediaUs;
    if (!least_.empty() && delay - least_.front().second > kRestartUs) least_.clear();
    // Kept: the least of each tail of the window, in rising order.
    while (!least_.empty() && least_.back().second >= delay) least_.pop_back();
    least_.emplace_back(count_, delay);
    ++count_;
    while (least_.front().first + static_cast<int64_t>(window_) < count_) least_.pop_front();
    return mediaUs + least_.front().second;
  }

  void Clear() { least_.clear(); }
  bool empty() const { return least_.empty(); }

 private:
  size_t window_;
  int64_t count_ = 0;
  std::deque<std::pair<int64_t, int64_t>> least_;
};

}  // namespace vx_utility

#endif  // VX_UTILITY_PACED_ARRIVAL_H_
