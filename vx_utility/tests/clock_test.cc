/*
 * Checks the stopwatches and the wall clock against real sleeps and against each other. A sleep
 * gives a lower bound on the elapsed time, and a second clock read around the watch gives an upper
 * bound that grows with any delay of the machine. Units are compared exactly once a watch is
 * stopped, because a running one moves on between two reads.
 */
#include "vx_utility/Clock.h"

#include <gtest/gtest.h>

#include "vx_utility/thread.h"

namespace vx_utility {
namespace {

// The watch must be stopped before the call. Coarser units are cut, not rounded: 2345 microseconds
// must read as 2 ms, 0 s and 0.002345 s.
template <typename Watch>
void ExpectUnitsAgree(const Watch& watch, int64_t microseconds) {
  EXPECT_EQ(watch.TimeInMicroseconds(), microseconds);
  EXPECT_EQ(watch.TimeInMilliseconds(), microseconds / 1000);
  EXPECT_EQ(watch.TimeInSeconds(), microseconds / 1000000);
  EXPECT_DOUBLE_EQ(watch.TimeInSecondsDouble(),
                   static_cast<double>(microseconds) / 1e6);
}

TEST(StopWatchTest, StoppedReadingsStayConstant) {
  StopWatch watch;
  EXPECT_GE(watch.TimeInMicroseconds(), 0);
  EXPECT_LT(watch.TimeInSeconds(), 60);  // fresh: about 0; a bound far above a loaded machine's stall
  Thread::Sleep(2);
  watch.Stop();
  const int64_t us = watch.TimeInMicroseconds();
  EXPECT_GE(us, 2000);
  // Exact equality holds because the stopped reading carries no fraction of a microsecond.
  EXPECT_EQ(watch.TimeInNanoseconds(), us * 1000);
  ExpectUnitsAgree(watch, us);
  Thread::Sleep(2);
  ExpectUnitsAgree(watch, us);
}

TEST(StopWatchTest, ResumeLeavesTheStoppedIntervalOut) {
  StopWatch watch;
  watch.Stop();
  const int64_t before = watch.TimeInMicroseconds();
  Thread::Sleep(20);
  // This second watch starts before Resume and stops after the reading, so its time encloses
  // whatever the first watch may have added.
  HighResolutionStopWatch since_resume;
  since_resume.Restart();
  watch.Resume();
  const int64_t after = watch.TimeInMicroseconds();
  since_resume.Stop();
  // Only the time after Resume may have been added, never the 20 ms.
  EXPECT_GE(after, before);
  // The slack of 2 absorbs the cutting of the readings to whole microseconds.
  EXPECT_LE(after - before, since_resume.TimeInMicroseconds() + 2);
}

TEST(StopWatchTest, RestartReturnsTheNewStartTime) {
  StopWatch watch;
  Thread::Sleep(2);
  const int64_t before = MonotonicTimeInMicroseconds();
  const int64_t start = watch.Restart();
  const int64_t after = MonotonicTimeInMicroseconds();
  EXPECT_GE(start, before);
  EXPECT_LE(start, after);
  watch.Stop();
  // The watch stopped before the clock is read here, so its time cannot exceed the span since
  // start.
  EXPECT_LE(watch.TimeInMicroseconds(), MonotonicTimeInMicroseconds() - start);
}

TEST(HighResolutionStopWatchTest, ReadsZeroUntilRestart) {
  HighResolutionStopWatch watch;
  EXPECT_EQ(watch.TimeInNanoseconds(), 0);
  EXPECT_EQ(watch.TimeInSecondsDouble(), 0.0);
  watch.Restart();
  Thread::Sleep(1);
  watch.Stop();
  const int64_t ns = watch.TimeInNanoseconds();
  EXPECT_GE(ns, 1000000);
  EXPECT_EQ(watch.TimeInMicroseconds(), ns / 1000);
  EXPECT_EQ(watch.TimeInMilliseconds(), ns / 1000000);
  EXPECT_EQ(watch.TimeInSeconds(), ns / 1000000000);
  EXPECT_DOUBLE_EQ(watch.TimeInSecondsDouble(), static_cast<double>(ns) / 1e9);
  Thread::Sleep(1);
  EXPECT_EQ(watch.TimeInNanoseconds(), ns);
}

TEST(WallClockTest, StaticClockRunsFromLoad) {
  const WallClock& clock = GetStaticWallClock();
  EXPECT_EQ(&clock, &GetStaticWallClock());
  const int64_t ms = clock.TimeInMilliseconds();
  EXPECT_GE(ms, 0);
  EXPECT_GE(clock.TimeInMilliseconds(), ms);
  EXPECT_EQ(WallClock().TimeInSeconds(), 0);
}

}  // namespace
}  // namespace vx_utility
