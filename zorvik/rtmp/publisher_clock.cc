#include "zorvik/rtmp/publisher_clock.h"

#include <chrono>
#include <thread>

#include "zorvik/foundation/kernel_log.h"

namespace zorvik {
namespace {

class KernelPublisherClock final : public IPublisherClock {
 public:
  int64_t Now() override { return GetHighResClock(); }
  // SleepEX yields in a loop for waits under 6 ms, which made the sending
  // thread's 1-ms idle passes spin; those sleep for real.
  void SleepMs(unsigned ms) override {
    if (ms > 0 && ms < 6)
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    else
      SleepEX(ms);
  }
  uint32_t NowMs() override { return GetTickMs(); }
};

}  // namespace

IPublisherClock* PublisherKernelClock() {
  static KernelPublisherClock clock;
  return &clock;
}

}  // namespace zorvik
