#include "zorvik/foundation/high_res_clock.h"

#include <time.h>

#include <atomic>
#include <climits>
#include <thread>

#include "zorvik/foundation/kernel_log.h"

namespace zorvik {
namespace {

// Chosen by the first reading so that it returns kFirstClockReading.
std::atomic<int64_t> g_llFirstTime{LLONG_MIN};

int64_t Monotonic100ns() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec) / 100;
}

void Sleep(unsigned ms) {
  if (ms == 0) {
    std::this_thread::yield();
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

class RealClock : public IPacingClock {
 public:
  int64_t Now() override { return GetHighResClock(); }
  void SleepMs(unsigned ms) override { Sleep(ms); }
};

}  // namespace

IPacingClock* KernelClock() {
  static RealClock clock;
  return &clock;
}

void SleepEX(unsigned ms) {
  if (ms == 0) {
    Sleep(0);
    return;
  }
  const int64_t start = GetHighResClock();
  int64_t elapsed = 0;
  do {
    const int64_t rest = static_cast<int64_t>(ms) - elapsed;
    Sleep(rest >= 17 ? 16 : rest >= 6 ? 1 : 0);
    elapsed = (GetHighResClock() - start) / 10000;
  } while (elapsed < static_cast<int64_t>(ms));
  if (elapsed - ms >= 5) dprintf("SleepEX to sleepy (%dms)\n", static_cast<int>(elapsed - ms));
}

}  // namespace zorvik

int64_t GetHighResClock() {
  const int64_t now = zorvik::Monotonic100ns();
  int64_t base = zorvik::g_llFirstTime.load();
  if (base == LLONG_MIN) {
    int64_t expected = LLONG_MIN;
    base = now - zorvik::kFirstClockReading;
    if (!zorvik::g_llFirstTime.compare_exchange_strong(expected, base)) base = expected;
  }
  return now - base;
}
