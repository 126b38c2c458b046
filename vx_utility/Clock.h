#ifndef VX_UTILITY_CLOCK_H_
#define VX_UTILITY_CLOCK_H_

#include <cstdint>

namespace vx_utility {

// Microseconds of the monotonic clock: intervals must not jump when the
// wall clock is set.
int64_t MonotonicTimeInMicroseconds();

// Interval timer in microseconds; constructed running. Plain value, used by
// one thread at a time.
class StopWatch {
 public:
  StopWatch();
  ~StopWatch() {}

  // Starts a new interval and returns its start time.
  int64_t Restart();
  void Stop();
  // Leaves the time since the last Stop out of the measurement.
  void Resume();

  int64_t TimeInNanoseconds() const;
  int64_t TimeInMicroseconds() const;
  int64_t TimeInMilliseconds() const;
  int64_t TimeInSeconds() const;
  double TimeInSecondsDouble() const;

 private:
  bool m_running;
  int64_t m_start;
  int64_t m_stop;
};

// Time since construction, with StopWatch's arithmetic.
class WallClock {
 public:
  int64_t TimeInMilliseconds() const;
  int64_t TimeInSeconds() const;

 private:
  StopWatch m_watch;  // started at construction, never stopped
};

// The process-wide clock started when the library is loaded.
const WallClock& GetStaticWallClock();

// Nanosecond interval timer; constructed stopped, reading 0 until Restart.
class HighResolutionStopWatch {
 public:
  HighResolutionStopWatch();

  void Restart();
  void Stop();

  int64_t TimeInNanoseconds() const;
  int64_t TimeInMicroseconds() const;
  int64_t TimeInMilliseconds() const;
  int64_t TimeInSeconds() const;
  double TimeInSecondsDouble() const;

 private:
  bool m_running;
  int64_t m_start;
  int64_t m_stop;
};

}  // namespace vx_utility

#endif  // VX_UTILITY_CLOCK_H_
