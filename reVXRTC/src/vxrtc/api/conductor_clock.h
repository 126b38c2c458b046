#ifndef VXRTC_API_CONDUCTOR_CLOCK_H_
#define VXRTC_API_CONDUCTOR_CLOCK_H_

#include <atomic>
#include <cstdint>

namespace vxrtc {

// Monotonic time for the conductor's long timers (the S-connection block,
// the forced low-resolution desktop), so tests can step minutes at once.
class ConductorClock {
public:
    virtual ~ConductorClock() {}
    virtual int64_t NowMicroseconds() const = 0;

    // The process's monotonic clock.
    static const ConductorClock* System();
};

// A clock that moves only when told to, and counts how often it was read
// so a test can tell that a timer has looked at it since.
class ManualConductorClock : public ConductorClock {
public:
    int64_t NowMicroseconds() const override {
        reads_.fetch_add(1);
        return now_us_.load();
    }
    void AdvanceMilliseconds(int64_t ms) { now_us_.fetch_add(ms * 1000); }
    int64_t reads() const { return reads_.load(); }

private:
    std::atomic<int64_t> now_us_{1000000};
    mutable std::atomic<int64_t> reads_{0};
};

// Monotonic interval timer whose restart and reading may race: the start
// and the clock are atomic values.
class AtomicStopWatch {
public:
    AtomicStopWatch();
    // Switches the clock and restarts the interval on it.
    void SetClock(const ConductorClock* clock);
    void Restart();
    int64_t TimeInMilliseconds() const;
    int64_t TimeInSeconds() const { return TimeInMilliseconds() / 1000; }

private:
    std::atomic<const ConductorClock*> clock_;
    std::atomic<int64_t> start_us_;
};

}  // namespace vxrtc

#endif  // VXRTC_API_CONDUCTOR_CLOCK_H_
