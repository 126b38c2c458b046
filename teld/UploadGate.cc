#include "teld/UploadGate.h"

#include <chrono>
#include <cmath>

namespace teld {

void UploadGate::Acquire() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return count_ > 0; });
  --count_;
}

void UploadGate::Release() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++count_;
  }
  changed_.notify_all();
}

bool UploadGate::WaitFree(double seconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  // A negative or NaN time-out does not wait; a huge one is capped at a day.
  const double bounded = std::isnan(seconds) ? 0.0 : std::fmin(std::fmax(seconds, 0.0), 86400.0);
  const auto deadline =
      std::chrono::steady_clock::now() +
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(bounded));
  return changed_.wait_until(lock, deadline, [this] { return count_ > 0; });
}

}  // namespace teld
