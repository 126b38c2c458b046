#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "modules/gfxsupport/kevent.h"
#include "zorvik/foundation/async_call.h"
#include "zorvik/foundation/high_res_clock.h"
#include "zorvik/foundation/time_regulator.h"
#include "zorvik/foundation/video_frame_queue.h"
#include "zorvik/foundation/tests/log_test_support.h"

namespace zorvik {
namespace {

constexpr int64_t k30fps = 333333;

// Time moves only when the pacer sleeps (1 ms = 10000 units) or the test
// says so.
class FakeClock : public IPacingClock {
 public:
  int64_t Now() override { return m_now; }
  void SleepMs(unsigned ms) override { m_now += ms ? ms * 10000 : 1; }
  void Advance(int64_t units) { m_now += units; }
  int64_t m_now = 1500000000;
};

class StubQuality : public IQuality {
 public:
  uint32_t GetQualityLevel(uint32_t* delay) override {
    if (delay) *delay = 0;
    return 0;
  }
  bool QueryQoSLevel(EQuality_Level* level, bool* flag, bool keep) override {
    EXPECT_FALSE(keep);
    *level = m_level;
    *flag = m_flag;
    return m_answer;
  }
  EQuality_Level m_level = EQuality_Level_Normal;
  bool m_flag = false;
  bool m_answer = true;
};

TEST(ClockTest, FirstReadingAndSleepEx) {
  // Nothing in this program reads the clock before this test.
  EXPECT_EQ(kFirstClockReading, GetHighResClock());
  int64_t before = GetHighResClock();
  SleepEX(50);
  EXPECT_GE(GetHighResClock() - before, 500000);
  before = GetHighResClock();
  SleepEX(0);
  EXPECT_GE(GetHighResClock(), before);
}

TEST(TimeRegulatorTest, PtsFollowTheFrameGrid) {
  FakeClock clock;
  CTimeRegulator pacer(k30fps, &clock);
  for (int n = 0; n < 30; ++n) {
    long long pts = 0;
    EXPECT_TRUE(pacer.RegulateTime(&pts, nullptr, nullptr));
    pacer.UpdateGoodTime();
    EXPECT_EQ(30000 + n * k30fps, pts) << n;
  }
  // A frame whose time repeats the last grid point gets the last PTS + 5 ms.
  long long last = 30000 + 29 * k30fps;
  EXPECT_EQ(last + 50000, pacer.CalcCapturePTS(clock.Now()));
  pacer.Reset();
  long long pts = 0;
  pacer.RegulateTime(&pts, nullptr, nullptr);
  EXPECT_EQ(30000, pts);
}

TEST(TimeRegulatorTest, LateCallReanchorsTheGrid) {
  FakeClock clock;
  CTimeRegulator pacer(k30fps, &clock);
  pacer.RegulateTime(nullptr, nullptr, nullptr);
  clock.Advance(600000);  // 60 ms: more than one and a half frames
  const int64_t late = clock.Now();
  pacer.RegulateTime(nullptr, nullptr, nullptr);
  EXPECT_EQ(late, clock.Now());  // no wait
  pacer.RegulateTime(nullptr, nullptr, nullptr);
  // The next slot is one frame after the late call, not on the old grid.
  EXPECT_GE(clock.Now(), late + k30fps - 6);
  EXPECT_LT(clock.Now(), late + k30fps + 10000);
}

TEST(TimeRegulatorTest, QosLevelsSkipFrames) {
  FakeClock clock;
  StubQuality quality;
  CTimeRegulator pacer(k30fps, &clock);
  pacer.SetQualityMonitor(&quality);
  struct Case {
    EQuality_Level level;
    bool answer;
    int delivered;  // of 30 frames
  } cases[] = {
      {EQuality_Level_Normal, true, 30},
      {EQuality_Level_Reduced1, true, 10},  // every third frame of 33.3 ms: one per 82 ms
      {EQuality_Level_Reduced2, true, 10},
      {EQuality_Level_Normal, false, 0},
      {static_cast<EQuality_Level>(7), true, 30},
  };
  for (const Case& c : cases) {
    quality.m_level = c.level;
    quality.m_answer = c.answer;
    pacer.Reset();
    std::vector<int64_t> passed;
    for (int n = 0; n < 30; ++n) {
      bool deliver = true;
      bool key = false;
      pacer.RegulateTime(nullptr, &deliver, &key);
      if (deliver) passed.push_back(clock.Now());
    }
    EXPECT_EQ(c.delivered, static_cast<int>(passed.size())) << c.level;
    if (c.level == EQuality_Level_Reduced1) {
      for (size_t i = 1; i < passed.size(); ++i) EXPECT_GE(passed[i] - passed[i - 1], 820001);
    }
  }
  quality.m_flag = true;
  bool deliver = true, key = false;
  quality.m_level = EQuality_Level_Normal;
  pacer.RegulateTime(nullptr, &deliver, &key);
  EXPECT_TRUE(key);
}

// Asks for a new frame duration from inside the quality query, as a
// source's rate change from the quality notice raised there does.
class RateAskingQuality : public StubQuality {
 public:
  bool QueryQoSLevel(EQuality_Level* level, bool* flag, bool keep) override {
    if (m_pacer && m_ask) m_pacer->RequestFrameDuration(m_ask);
    m_ask = 0;
    return StubQuality::QueryQoSLevel(level, flag, keep);
  }
  CTimeRegulator* m_pacer = nullptr;
  int64_t m_ask = 0;
};

TEST(TimeRegulatorTest, RequestedDurationStartsAFreshGridAtTheNextWait) {
  constexpr int64_t k10fps = 1000000;
  for (bool insideQuery : {false, true}) {
    SCOPED_TRACE(insideQuery ? "asked inside the query" : "asked between waits");
    FakeClock clock;
    RateAskingQuality quality;
    CTimeRegulator pacer(k30fps, &clock);
    pacer.SetQualityMonitor(&quality);
    quality.m_pacer = &pacer;
    bool deliver = true, key = false;
    pacer.RegulateTime(nullptr, &deliver, &key);
    pacer.RegulateTime(nullptr, &deliver, &key);
    int64_t before = clock.Now();
    if (insideQuery) {
      // The wait under way keeps its 30 fps slot.
      quality.m_ask = k10fps;
      pacer.RegulateTime(nullptr, &deliver, &key);
      EXPECT_LT(clock.Now() - before, k30fps + 10000);
    } else {
      pacer.RequestFrameDuration(k10fps);
    }
    // The next call starts the new grid at once, as a first frame.
    before = clock.Now();
    EXPECT_TRUE(pacer.RegulateTime(nullptr, &deliver, &key));
    EXPECT_EQ(before, clock.Now());
    pacer.RegulateTime(nullptr, &deliver, &key);
    EXPECT_GE(clock.Now() - before, k10fps - 6);
    EXPECT_LT(clock.Now() - before, k10fps + 10000);
  }
}

TEST(FrameQueueTest, HoldsTwoFramesAndResetsWhenFull) {
  testing_support::LineSink sink;
  SetLogSink(&sink);
  VideoFrameQueue queue;
  EXPECT_EQ(0x7FFFFFFFFFFFFFFFLL, queue.MinTimeStamp());
  unsigned char frame[3][4] = {{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}};
  queue.Push(frame[0], 4, 100);
  queue.Push(frame[1], 4, 200);
  EXPECT_EQ(100, queue.MinTimeStamp());
  queue.Push(frame[2], 3, 300);  // full: emptied, then only the new frame
  unsigned char* data = nullptr;
  unsigned size = 0;
  long long pts = 0;
  queue.Pop(&data, &size, &pts);
  EXPECT_EQ(3u, size);
  EXPECT_EQ(300, pts);
  EXPECT_EQ(0, memcmp(data, frame[2], 3));
  unsigned pts32 = 9;
  queue.Pop(&data, &size, &pts32);
  EXPECT_EQ(0u, pts32);

  std::vector<unsigned char> big(VideoFrameQueue::kSlotBytes + 1, 7);
  queue.Push(big.data(), static_cast<unsigned>(big.size()), 5);
  EXPECT_EQ(0x7FFFFFFFFFFFFFFFLL, queue.MinTimeStamp());
  queue.Push(big.data(), VideoFrameQueue::kSlotBytes, (1LL << 32) + 5);
  queue.Pop(&data, &size, &pts32);
  EXPECT_EQ(5u, pts32);
  SetLogSink(nullptr);
  auto lines = sink.Lines();
  auto saw = [&](const char* text) {
    for (auto& l : lines) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_TRUE(saw("[VideoFrameQueue] Warning! in video queue is full, reset queue\n"));
  EXPECT_TRUE(saw("[VideoFrameQueue] Error - frame of 1048577 bytes refused\n"));
}

TEST(FpsTest, RateAndStaleness) {
  CCalculateFPS meter(20);
  EXPECT_EQ(0.0f, meter.GetFPS());
  // Frames every millisecond: a measurement after 20 ms gives a rate.
  float rate = 0;
  for (int i = 0; i < 1000 && rate < 1.0f; ++i) {
    meter.AddAFrame();
    rate = meter.GetFPS();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_GE(rate, 1.0f);
  EXPECT_LE(rate, 1001.0f);
  // More than two periods without a measurement: stale.
  std::this_thread::sleep_for(std::chrono::milliseconds(45));
  EXPECT_EQ(0.0f, meter.GetFPS());
  meter.Reset();
  EXPECT_EQ(0.0f, meter.GetFPS());
}

struct Runs {
  std::atomic<int> count{0};
  KEvent release{true};
};

void SlowRun(void* argument) {
  auto* runs = static_cast<Runs*>(argument);
  runs->release.Wait(KEvent::kInfinite);
  runs->count++;
}

TEST(AsyncCallTest, InvokeWaitsForTheRunningCall) {
  Runs runs;
  {
    CAsyncCall call(&SlowRun, &runs);
    while (!call.IsIdle()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    runs.release.Reset();
    call.Invoke();
    std::thread second([&] { call.Invoke(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(0, runs.count.load());
    runs.release.Set();
    second.join();
    call.WaitUntilIdle();
    EXPECT_EQ(2, runs.count.load());
  }  // the destructor ends and joins the worker
}

}  // namespace
}  // namespace zorvik
