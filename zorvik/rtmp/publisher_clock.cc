#include "zorvik/rtmp/publisher_clock.h"

#include "zorvik/foundation/kernel_log.h"

namespace zorvik {
namespace {

class KernelPublisherClock final : public IPublisherClock {
 public:
  int64_t Now() override { return GetHighResClock(); }
  void SleepMs(unsigned ms) override { SleepEX(ms); }
  uint32_t NowMs() override { return GetTickMs(); }
};

}  // namespace

IPublisherClock* PublisherKernelClock() {
  static KernelPublisherClock clock;
  return &clock;
}

}  // namespace zorvik
