#include "vx_utility/Clock.h"

#include <chrono>

namespace vx_utility {

namespace {

int64_t MonotonicTimeInNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int64_t MonotonicTimeInMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

StopWatch::StopWatch()
    : m_running(true),
      m_start(MonotonicTimeInMicroseconds()),
      m_stop(m_start) {}

int64_t StopWatch::Restart() {
  m_running = true;
  m_start = m_stop = MonotonicTimeInMicroseconds();
  return m_start;
}

void StopWatch::Stop() {
  m_stop = MonotonicTimeInMicroseconds();
  m_running = false;
}

void StopWatch::Resume() {
  m_start += MonotonicTimeInMicroseconds() - m_stop;
  m_running = true;
}

int64_t StopWatch::TimeInMicroseconds() const {
  return (m_running ? MonotonicTimeInMicroseconds() : m_stop) - m_start;
}

int64_t StopWatch::TimeInNanoseconds() const {
  return TimeInMicroseconds() * 1000;
}

int64_t StopWatch::TimeInMilliseconds() const {
  return TimeInMicroseconds() / 1000;
}

int64_t StopWatch::TimeInSeconds() const {
  return TimeInMicroseconds() / 1000000;
}

double StopWatch::TimeInSecondsDouble() const {
  return static_cast<double>(TimeInMicroseconds()) / 1e6;
}

int64_t WallClock::TimeInMilliseconds() const {
  return m_watch.TimeInMilliseconds();
}

int64_t WallClock::TimeInSeconds() const { return m_watch.TimeInSeconds(); }

const WallClock& GetStaticWallClock() {
  static const WallClock sWallClock;
  return sWallClock;
}

namespace {

// Starts the process-wide clock at load rather than at its first reading.
const WallClock& g_wall_clock_at_load = GetStaticWallClock();

}  // namespace

HighResolutionStopWatch::HighResolutionStopWatch()
    : m_running(false), m_start(0), m_stop(0) {}

void HighResolutionStopWatch::Restart() {
  m_running = true;
  m_start = MonotonicTimeInNanoseconds();
}

void HighResolutionStopWatch::Stop() {
  m_running = false;
  m_stop = MonotonicTimeInNanoseconds();
}

int64_t HighResolutionStopWatch::TimeInNanoseconds() const {
  return (m_running ? MonotonicTimeInNanoseconds() : m_stop) - m_start;
}

int64_t HighResolutionStopWatch::TimeInMicroseconds() const {
  return TimeInNanoseconds() / 1000;
}

int64_t HighResolutionStopWatch::TimeInMilliseconds() const {
  return TimeInNanoseconds() / 1000000;
}

int64_t HighResolutionStopWatch::TimeInSeconds() const {
  return TimeInNanoseconds() / 1000000000;
}

double HighResolutionStopWatch::TimeInSecondsDouble() const {
  return static_cast<double>(TimeInNanoseconds()) / 1e9;
}

}  // namespace vx_utility
