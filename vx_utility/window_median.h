// The median of the last few values of a stream: one outlier does not move
// it, as a mean's would.
#ifndef VX_UTILITY_WINDOW_MEDIAN_H_
#define VX_UTILITY_WINDOW_MEDIAN_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace vx_utility {

class WindowMedian {
 public:
  explicit WindowMedian(size_t window) : window_(window) {}

  void Add(int64_t value) {
    values_.push_back(value);
    while (values_.size() > window_) values_.pop_front();
  }
  void Clear() { values_.clear(); }
  bool empty() const { return values_.empty(); }

  // The upper median of the window; 0 when it is empty.
  int64_t Median() const {
    if (values_.empty()) return 0;
    std::vector<int64_t> sorted(values_.begin(), values_.end());
    const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
    std::nth_element(sorted.begin(), middle, sorted.end());
    return *middle;
  }

 private:
  size_t window_;
  std::deque<int64_t> values_;
};

}  // namespace vx_utility

#endif  // VX_UTILITY_WINDOW_MEDIAN_H_
