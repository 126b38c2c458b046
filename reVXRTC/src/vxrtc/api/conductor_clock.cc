#include "vxrtc/api/conductor_clock.h"

#include "vx_utility/Clock.h"

namespace vxrtc {

namespace {

class SystemConductorClock : public ConductorClock {
public:
    int64_t NowMicroseconds() const override { return vx_utility::MonotonicTimeInMicroseconds(); }
};

}  // namespace

const ConductorClock* ConductorClock::System() {
    static const SystemConductorClock clock;
    return &clock;
}

AtomicStopWatch::AtomicStopWatch() : clock_(ConductorClock::System()), start_us_(clock_.load()->NowMicroseconds()) {}

void AtomicStopWatch::SetClock(const ConductorClock* clock) {
    clock_.store(clock != nullptr ? clock : ConductorClock::System());
    Restart();
}

void AtomicStopWatch::Restart() { start_us_.store(clock_.load()->NowMicroseconds()); }

int64_t AtomicStopWatch::TimeInMilliseconds() const {
    return (clock_.load()->NowMicroseconds() - start_us_.load()) / 1000;
}

}  // namespace vxrtc
