// The render loop over the counting backend: sleeping and waking, the scene
// check, composition, present intervals and the first-paint message, on a
// window whose states a test scripts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "modules/common/py_compat.h"
#include "modules/gfxsupport/kclock.h"
#include "modules/gfxsupport/render_config.h"
#include "modules/scenegl/crender.h"
#include "modules/scenegl/tests/fake_window.h"
#include "modules/scenegl/tests/python_environment.h"
#include "modules/scenegl/tests/test_backend.h"
#include "vesk/interpolator/entry_points.h"
#include "vesk/interpolator/interpolator.h"
#include "vesk/interpolator/linear_interpolator.h"

namespace {

using scenegl_testing::FakeWindow;

constexpr int kWait = 10000;

const auto* const kPython = ::testing::AddGlobalTestEnvironment(new PythonEnvironment);

IRender* SixtyHertzBackend() {
  auto* backend = new TestBackend;
  backend->refreshRate = 60;
  return backend;
}

// User plus system time of one thread of this process, in seconds.
double ThreadCpuSeconds(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(in, line);
  // Fields after the command name, which is in parentheses: state is the
  // third field, utime the fourteenth, stime the fifteenth.
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

class ComposeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CRender::SetBackendFactory(&SixtyHertzBackend);
    m_render = new CRender;
  }
  void TearDown() override {
    delete m_render;
    IRender::SetClock(nullptr);
    g_Config.CPUBound = 0;
    for (IInterpolator* i : m_interpolators) i->Release();
  }

  bool Start(KClock* clock = nullptr) {
    if (!m_render->Create(m_window.Handle(), clock, GLX_RENDER, nullptr)) return false;
    m_backend = TestBackend::Last();
    return m_backend != nullptr;
  }

  // One frame: a colour whose alpha word (word 3) the interpolator drives,
  // recorded at the interpolator's current value.
  void Commit(IInterpolator* driver) {
    m_render->BeginRender();
    m_render->SetColor(driver ? driver->GetValue() : 255.0f, 10, 20, 30);
    if (driver) m_render->AddAnimTarget(driver, 3);
    m_render->EndRender();
  }

  IInterpolator* Keep(IInterpolator* interpolator) {
    m_interpolators.push_back(interpolator);
    return interpolator;
  }

  size_t PresentCount() { return m_backend->Presents().size(); }

  FakeWindow m_window;
  // Outlives the renderer, whose thread reads it.
  KClock m_clock;
  CRender* m_render = nullptr;
  TestBackend* m_backend = nullptr;
  std::vector<IInterpolator*> m_interpolators;
};

TEST_F(ComposeTest, StableFrameComposesOnceThenSleepsUntilItsValueChanges) {
  ASSERT_TRUE(Start());
  IInterpolator* value = Keep(CreateNullInterpolator());
  Commit(value);
  m_render->FrameUpdate();
  ASSERT_EQ(PresentCount(), 1u);
  // The whole window on the first frame after a move.
  EXPECT_FALSE(m_backend->Presents()[0].hasRect);
  EXPECT_EQ(m_render->GetFrameCount(), 1u);

  const pid_t tid = m_backend->renderTid;
  ASSERT_NE(tid, 0);
  const double before = ThreadCpuSeconds(tid);
  usleep(2000000);
  const double idle = ThreadCpuSeconds(tid) - before;
  EXPECT_LT(idle, 0.020) << "render thread busy while nothing changes";
  EXPECT_EQ(PresentCount(), 1u);

  // A new value wakes the loop; outside any sight it dirties the window.
  NullInterpolator_SetValue(reinterpret_cast<NullInterpolator*>(value), 128.0f);
  ASSERT_TRUE(m_backend->WaitPresents(2, kWait));
  const PresentRecord second = m_backend->Presents()[1];
  ASSERT_TRUE(second.hasRect);
  EXPECT_EQ(second.rect.right, 800);
  EXPECT_EQ(second.rect.bottom, 600);
  m_render->FrameUpdate();
  EXPECT_EQ(PresentCount(), 2u);
}

TEST_F(ComposeTest, MinimisedWindowComposesNothingUntilRestored) {
  ASSERT_TRUE(Start());
  m_backend->presentWaits = true;
  Commit(Keep(CreateEndlessInterpolator()));
  ASSERT_TRUE(m_backend->WaitPresents(3, kWait));

  m_window.minimised = true;
  m_render->FrameUpdate();
  const size_t stopped = PresentCount();
  for (int i = 0; i < 3; ++i) m_render->FrameUpdate();
  EXPECT_EQ(PresentCount(), stopped);
  // A commit alone does not draw a minimised window either.
  Commit(Keep(CreateEndlessInterpolator()));
  m_render->FrameUpdate();
  EXPECT_EQ(PresentCount(), stopped);

  m_window.minimised = false;
  m_render->NotifyMove();
  EXPECT_TRUE(m_backend->WaitPresents(stopped + 2, kWait));
}

TEST_F(ComposeTest, InvisibleWindowComposesOnlyItsFirstFrameUnlessRenderingInBackground) {
  m_window.visible = false;
  ASSERT_TRUE(Start());
  m_backend->presentWaits = true;
  Commit(Keep(CreateEndlessInterpolator()));
  m_render->FrameUpdate();
  m_render->FrameUpdate();
  EXPECT_EQ(PresentCount(), 1u);
  // In the background the frames are composed but never presented.
  EXPECT_TRUE(m_render->SetHint("Background Render", 1));
  m_render->FrameUpdate();
  m_render->FrameUpdate();
  EXPECT_EQ(PresentCount(), 1u);
  EXPECT_GE(m_render->GetFrameCount(), 3u);
}

TEST_F(ComposeTest, ZeroSizeWindowComposesNothing) {
  ASSERT_TRUE(Start());
  m_backend->emptyWindow = true;
  Commit(Keep(CreateEndlessInterpolator()));
  for (int i = 0; i < 3; ++i) m_render->FrameUpdate();
  EXPECT_EQ(m_backend->Count("DxBeginRender"), 0);
  EXPECT_EQ(m_render->GetFrameCount(), 0u);
  EXPECT_TRUE(m_window.Posts().empty());
}

TEST_F(ComposeTest, FirstPaintIsPostedOncePerReset) {
  ASSERT_TRUE(Start());
  const std::vector<int64_t> firstPaint{1123, 6, 0};
  Commit(nullptr);
  m_render->FrameUpdate();
  ASSERT_EQ(m_window.Posts(), std::vector<std::vector<int64_t>>{firstPaint});

  Commit(nullptr);
  m_render->NotifyMove();
  m_render->FrameUpdate();
  EXPECT_EQ(m_window.Posts().size(), 1u);

  // The reset takes effect with the next commit, and the message follows
  // the next composition.
  m_render->ResetFirstPaint();
  Commit(nullptr);
  m_render->NotifyMove();
  m_render->FrameUpdate();
  EXPECT_EQ(m_window.Posts(), (std::vector<std::vector<int64_t>>{firstPaint, firstPaint}));
}

TEST_F(ComposeTest, FailedCompositionStopsTheLoopUntilTheFailureIsCleared) {
  ASSERT_TRUE(Start());
  m_backend->beginResult = E_FAIL;
  Commit(nullptr);
  m_render->FrameUpdate();
  EXPECT_EQ(m_backend->Count("DxBeginRender"), 1);
  EXPECT_EQ(PresentCount(), 0u);
  // The attempt counts as the first paint.
  EXPECT_EQ(m_window.Posts().size(), 1u);
  EXPECT_FALSE(m_render->IsRunning());

  m_backend->beginResult = 0;
  Commit(nullptr);
  EXPECT_FALSE(m_render->IsRunning());
  m_render->FrameUpdate();
  EXPECT_EQ(m_backend->Count("DxBeginRender"), 1);
  // A device-less notification does not restart it either.
  m_render->NotifyMove();
  EXPECT_FALSE(m_render->IsRunning());
}

TEST_F(ComposeTest, ScaleFactorsComeFromTheWindow) {
  m_window.scale = 2.0f;
  ASSERT_TRUE(Start());
  float x = 0, y = 0;
  m_render->GetScaleFactor(&x, &y);
  EXPECT_EQ(x, 2.0f);
  PyObject* both = m_render->GetBackbufferScaleFactor();
  ASSERT_TRUE(PyArg_ParseTuple(both, "ff", &x, &y));
  Py_DECREF(both);
  EXPECT_EQ(x, 2.0f);
  EXPECT_EQ(y, 2.0f);
}

TEST_F(ComposeTest, RefreshComposesOnce) {
  ASSERT_TRUE(Start());
  Commit(Keep(CreateNullInterpolator()));
  m_render->FrameUpdate();
  const size_t settled = PresentCount();
  m_render->Refresh();
  EXPECT_EQ(PresentCount(), settled + 1);
  EXPECT_EQ(m_backend->Presents().back().interval, 1);
  m_render->FrameUpdate();
  EXPECT_EQ(PresentCount(), settled + 1);
  // Not while paused.
  m_render->Pause();
  m_render->Refresh();
  EXPECT_EQ(PresentCount(), settled + 1);
}

TEST_F(ComposeTest, RequestsFromTwoThreadsAreAllServed) {
  ASSERT_TRUE(Start());
  // One thread commits frames while another asks whether the loop runs:
  // each caller's wake-up must survive the other's reply.
  std::atomic<int> finished{0};
  std::thread frames([&] {
    for (int i = 0; i < 3000; ++i) {
      m_render->BeginRender();
      m_render->SetColor(255, static_cast<float>(i % 7), 0, 0);
      m_render->EndRender();
    }
    ++finished;
  });
  std::thread requests([&] {
    for (int i = 0; i < 3000; ++i) m_render->CallWorker(RENDER_CMD_IS_RUNNING, 0, 0);
    ++finished;
  });
  // Hang guard: a stuck request would keep both threads and the test forever.
  for (int waited = 0; finished < 2 && waited < 120000; waited += 10) usleep(10000);
  if (finished < 2) {
    ADD_FAILURE() << "a request was never served";
    std::abort();
  }
  frames.join();
  requests.join();
  EXPECT_EQ(3000, m_render->GetPaintNumber());
}

TEST_F(ComposeTest, FrameControlAtThirtyOnSixtyHertzPresentsEveryOtherRefresh) {
  KClock& clock = m_clock;
  clock.Pause();
  ASSERT_TRUE(Start(&clock));
  m_backend->presentWaits = true;
  ASSERT_TRUE(m_render->SetHint("Frame Control", 1));
  ASSERT_TRUE(m_render->SetHint("FPS", 30));
  Commit(Keep(CreateEndlessInterpolator()));
  ASSERT_TRUE(m_backend->WaitPresents(10, kWait));
  const std::vector<PresentRecord> presents = m_backend->Presents();
  for (size_t i = 2; i < presents.size(); ++i) EXPECT_EQ(presents[i].interval, 2) << "present " << i;
}

TEST_F(ComposeTest, CpuBoundFramesOfFiftyMillisecondsComposeAboutThreeTimesASecond) {
  KClock& clock = m_clock;
  clock.Pause();
  ASSERT_TRUE(Start(&clock));
  ASSERT_TRUE(m_render->SetHint("CPU Bound", 1));
  m_backend->showFrameTime = 0.05;
  Commit(Keep(CreateEndlessInterpolator()));
  // Twenty seconds of render clock in steps of 20 ms, each with one step of
  // the loop at that time.
  for (int i = 0; i < 1000; ++i) {
    clock.Step(0.02);
    m_render->FrameUpdate();
  }
  const double end = clock.GetTime();
  int late = 0;
  for (const PresentRecord& p : m_backend->Presents()) late += p.time >= end - 10.0 ? 1 : 0;
  // The load is 0.15 of wall time and a frame costs 0.05 s.
  EXPECT_GE(late, 27) << PresentCount() << " frames in all";
  EXPECT_LE(late, 34) << PresentCount() << " frames in all";
}

TEST(PresentIntervalTest, CadenceOfMoviesAndFrameControl) {
  // A 24000/1001 movie on a 60 Hz display, each picture composed within a
  // refresh of the previous present.
  std::vector<int> movie;
  for (int frame = 1; frame <= 8; ++frame) movie.push_back(CRender::PresentInterval(frame, 60, 24000, 1001, 0.01, 6));
  EXPECT_EQ(movie, (std::vector<int>{2, 3, 2, 3, 2, 3, 2, 3}));

  struct Case {
    int64_t frame;
    unsigned int refresh;
    uint64_t num, den;
    double since;
    int limit;
    int expected;
  };
  const Case cases[] = {
      {10, 60, 30000, 1001, 0.0, 2, 2},      // frame control 30 at 60 Hz
      {10, 60, 30000, 1001, 0.02, 2, 1},      // a refresh late: at once
      {10, 60, 30000, 1001, 0.5, 2, 1},       // far behind: never below 1
      {0, 60, 30000, 1001, 0.0, 2, 2},        // the first frame
      {5, 60, 24000, 1001, 0.0, 0, 1},        // no limit
      {5, 60, 0, 1001, 0.0, 6, 1},            // no rate
      {7, 120, 24000, 1001, 0.0, 12, 5},      // 120 Hz: 35 - 30
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CRender::PresentInterval(c.frame, c.refresh, c.num, c.den, c.since, c.limit), c.expected)
        << "frame " << c.frame << " since " << c.since;
  }
}

}  // namespace

namespace {

TEST_F(ComposeTest, AnimatedRectangleMovesAcrossFramesThenTheLoopIdles) {
  ASSERT_TRUE(Start());
  auto* slide = new LinearInterpolator(false, 1.0f, true, false);
  slide->AddValues(0.0f, 0.0f);
  slide->AddValues(1.0f, 100.0f);
  slide->Ready();
  Keep(slide);
  m_render->BeginRender();
  m_render->SetAnim(slide, 1);  // the left edge
  m_render->DrawRect(0, 0, 10, 10);
  m_render->EndRender();

  // Each present is an event: wait for the next until the slide has ended.
  // The count is read before the rectangles: while the last one seen is
  // short of the end, the frame that reaches it is presented later still.
  std::vector<float> lefts;
  size_t seen = 0;
  for (int step = 0; step < 1000000 && (lefts.empty() || lefts.back() < 100.0f); ++step) {
    ASSERT_TRUE(m_backend->WaitPresents(seen + 1, kWait));
    seen = PresentCount();
    lefts = m_backend->RectLefts();
  }
  ASSERT_FALSE(lefts.empty());
  EXPECT_FLOAT_EQ(lefts.back(), 100.0f);
  int between = 0;
  for (size_t i = 0; i < lefts.size(); ++i) {
    if (i > 0) {
      EXPECT_GE(lefts[i], lefts[i - 1]) << i;
    }
    if (lefts[i] > 0 && lefts[i] < 100) ++between;
  }
  EXPECT_GE(between, 1) << "no frame between the ends";

  // Settled: requests wake the loop, which finds nothing to draw.
  m_render->IsRunning();
  m_render->IsRunning();
  const uint64_t settled = m_render->GetFrameCount();
  for (int i = 0; i < 3; ++i) m_render->IsRunning();
  EXPECT_EQ(m_render->GetFrameCount(), settled);
  EXPECT_FLOAT_EQ(m_backend->RectLefts().back(), 100.0f);
}

}  // namespace
