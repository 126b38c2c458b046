// The window bridge and the annotation overlay on a private display
// (x_session.h: Xvfb with xcompmgr), driven by xdotool and checked in
// screenshots taken with ImageMagick's import and compare.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zorvik/capture/liane.h"
#include "zorvik/capture/tests/x_session.h"
#include "zorvik/capture/tests/toolkit_leaks.h"
#include "zorvik/capture/tests/toolkit_races.h"
#include "zorvik/capture/wnd_proc.h"
#include "zorvik/foundation/cursors.h"
#include "zorvik/foundation/kernel_log.h"
#include "zorvik/foundation/tests/log_test_support.h"
#include "zorvik/foundation/tests/skin_fixture.h"
#include "zorvik/platform/kernel_window.h"

namespace {

using zorvik_test::kBound;
using zorvik_test::RunProgram;
using zorvik_test::RunWithMainLoop;
using zorvik_test::WaitUntil;
using zorvik_test::Visible;
using zorvik_test::Xdotool;

// Opens real windows through CreateWnd and CLiane, pokes them from outside with xdotool and checks
// what the handlers, the log and the screen show. Test bodies run inside RunWithMainLoop on a
// worker thread; callbacks land in a Recorder, whose WaitFor blocks the body until the expected
// events are in or kBound has passed. Window state such as WndTable and the X id is read through
// CallOnWindowThread. The fixtures route the log into a LineSink so that Count can check log
// lines. This environment is registered during static initialisation, ahead of the test run, and
// googletest owns and deletes it.
testing::Environment* const g_session = testing::AddGlobalTestEnvironment(new zorvik_test::XSession);

// One callback, flattened. What a and b hold depends on what: key and flags, wheel delta and 0, x
// and y of a click, or the two numbers of a notification; p is the window or the notification's
// pointer, null for keys and wheel.
struct Event {
  std::string what;
  unsigned long a;
  unsigned long b;
  void* p;
};

class Recorder {
 public:
  void Add(const Event& event) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_events.push_back(event);
    m_changed.notify_all();
  }
  // Waits until at least n events named what are there; returns them.
  std::vector<Event> WaitFor(const std::string& what, size_t n) {
    std::unique_lock<std::mutex> hold(m_lock);
    std::vector<Event> found;
    // The list is rebuilt at each check, since the lock was free in between. On timeout it returns
    // what is there, so callers check the size before they index; more than n may come back too,
    // which lets tests catch surplus events.
    m_changed.wait_for(hold, kBound, [&] {
      found.clear();
      for (const Event& e : m_events) {
        if (e.what == what) found.push_back(e);
      }
      return found.size() >= n;
    });
    return found;
  }
  // Waits until an event named what matches; returns all named what.
  std::vector<Event> WaitUntilSeen(const std::string& what, const std::function<bool(const Event&)>& match) {
    std::unique_lock<std::mutex> hold(m_lock);
    std::vector<Event> found;
    m_changed.wait_for(hold, kBound, [&] {
      found.clear();
      bool seen = false;
      for (const Event& e : m_events) {
        if (e.what != what) continue;
        found.push_back(e);
        // No early exit after a match: the result has to hold the later events of that name as
        // well.
        seen |= match(e);
      }
      return seen;
    });
    return found;
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_events.clear();
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<Event> m_events;
};

class RecordingHandler : public IWndMsg {
 public:
  explicit RecordingHandler(Recorder& recorder) : m_recorder(recorder) {}
  void OnWmClose(NSWindow* window) override { m_recorder.Add({"close", 0, 0, window}); }
  void OnWmKeyDown(unsigned int key, long flags) override {
    m_recorder.Add({"key", key, static_cast<unsigned long>(flags), nullptr});
  }
  // A delta of -1 arrives as unsigned int and widens without a sign, so it is stored as
  // 0xFFFFFFFF.
  void OnWmMouseWheel(unsigned int delta) override { m_recorder.Add({"wheel", delta, 0, nullptr}); }
  void OnWmLButtonDown(NSWindow* window, int x, int y) override {
    m_recorder.Add({"down", static_cast<unsigned long>(x), static_cast<unsigned long>(y), window});
  }

 private:
  Recorder& m_recorder;
};

int RecordNotify(void* context, ELiane_Notify_ID id, unsigned int first, unsigned int second, void* pointer) {
  static_cast<Recorder*>(context)->Add({"notify" + std::to_string(id), first, second, pointer});
  return 0;
}

unsigned long Xid(NSWindow* window) {
  unsigned long xid = 0;
  zorvik::CallOnWindowThread([&] { xid = zorvik::KernelWindowXid(window); }, -1);
  return xid;
}

class Screenshots {
 public:
  Screenshots() : m_dir(zorvik::testing_support::MakeScratchDir()) {}
  // Removes the shots as well, so a path from SavePng is good only while this object lives.
  ~Screenshots() { RunProgram({"rm", "-rf", m_dir}); }
  // The root window, bytes R, G, B per pixel.
  std::vector<uint8_t> Take(const std::string& name) {
    const std::string path = m_dir + "/" + name + ".rgb";
    RunProgram({"import", "-window", "root", "-depth", "8", "rgb:" + path});
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string SavePng(const std::string& name) {
    const std::string path = m_dir + "/" + name + ".png";
    RunProgram({"import", "-window", "root", path});
    return path;
  }
  // Pixels that differ, as compare counts them.
  long Differ(const std::string& a, const std::string& b) {
    const std::string out = RunProgram({"compare", "-metric", "AE", a, b, "null:"}).out;
    return out.empty() ? -1 : std::atol(out.c_str());
  }

 private:
  std::string m_dir;
};

bool Red(const std::vector<uint8_t>& shot, int x, int y) {
  // Rows are 1280 pixels of three bytes: (200, 150) starts at (150 * 1280 + 200) * 3 = 576600. The
  // bound check below makes a short or empty shot count as not red, and the limits leave room for
  // shades of red.
  const size_t at = (static_cast<size_t>(y) * 1280 + x) * 3;
  return at + 2 < shot.size() && shot[at] >= 200 && shot[at + 1] <= 60 && shot[at + 2] <= 60;
}

class KernelWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { SetLogSink(&m_sink); }
  void TearDown() override { SetLogSink(nullptr); }
  int Count(const std::string& text) {
    int n = 0;
    for (const std::string& line : m_sink.Lines()) n += line.find(text) != std::string::npos;
    return n;
  }
  zorvik::testing_support::LineSink m_sink;
  Recorder m_recorder;
};

TEST_F(KernelWindowTest, CreateFromAWorkerReturnsOnceTheWindowExists) {
  RecordingHandler handler(m_recorder);
  // The creation messages go to stdout, the register and destructor lines to the log sink, so both
  // are captured.
  testing::internal::CaptureStdout();
  RunWithMainLoop([&] {
    char className[] = "ClsLiane";
    NSWindow* window = CreateWnd(&handler, className, 320, 240, 0, 0, nullptr, nullptr);
    ASSERT_NE(nullptr, window);
    // Asked from another process right after CreateWnd, with no retry: the window must already
    // exist on the X server and carry the class name.
    const zorvik_test::RunResult found = RunProgram({"xdotool", "search", "--classname", "ClsLiane"});
    EXPECT_EQ(0, found.status);
    EXPECT_NE(std::string::npos, found.out.find(std::to_string(Xid(window))));
    CloseWnd(window);
    const std::vector<Event> closed = m_recorder.WaitFor("close", 1);
    ASSERT_EQ(1u, closed.size()) << "OnWmClose ran before CloseWnd returned";
    EXPECT_EQ(window, closed[0].p);
  });
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("[WndProc] going to create NSWindow, is main thread = 0\n"));
  EXPECT_NE(std::string::npos, out.find("[WndProc] NSWindow created"));
  EXPECT_EQ(1, Count("[WndProc] register interface 0x"));
  EXPECT_EQ(1, Count("[CWndProc] ~CWndProc ClsLiane out"));
}

TEST_F(KernelWindowTest, CreateOnTheMainThreadDoesNotDispatch) {
  RecordingHandler handler(m_recorder);
  // Shared, because the posted task holds its own copy and may run after the lambda that posted it
  // has returned.
  auto dispatched = std::make_shared<bool>(false);
  testing::internal::CaptureStdout();
  RunWithMainLoop([&] {
    zorvik::CallOnWindowThread(
        [&] {
          // A marker in the queue: had CreateWnd or CloseWnd run pending tasks to get its job
          // done, the flag would be set by the checks below.
          zorvik::PostToWindowThread([dispatched] { *dispatched = true; });
          char className[] = "ClsInline";
          NSWindow* window = CreateWnd(&handler, className, 100, 100, 0, 0, nullptr, nullptr);
          EXPECT_NE(nullptr, window);
          EXPECT_FALSE(*dispatched);
          CloseWnd(window);
          EXPECT_FALSE(*dispatched);
          // The window thread is busy in this lambda, so a close left for the main loop could not
          // arrive during this wait.
          EXPECT_EQ(1u, m_recorder.WaitFor("close", 1).size());
        },
        -1);
    EXPECT_TRUE(WaitUntil([&] {
      bool seen = false;
      zorvik::CallOnWindowThread([&] { seen = *dispatched; }, -1);
      return seen;
    }));
  });
  EXPECT_NE(std::string::npos,
            testing::internal::GetCapturedStdout().find("[WndProc] going to create NSWindow, is main thread = 1\n"));
}

// In a process of its own, which has never opened a display.
void CreateWithoutDisplay() {
  unsetenv("DISPLAY");
  RecordingHandler* handler = new RecordingHandler(*new Recorder);
  char className[] = "ClsNone";
  // No main loop runs: the worker gives up.
  NSWindow* window = reinterpret_cast<NSWindow*>(1);
  const auto start = std::chrono::steady_clock::now();
  // window starts as a non-null marker, so a null afterwards was returned by CreateWnd. The join
  // comes before the clock is read again, so the wait is part of the measured time.
  std::thread([&] { window = CreateWnd(handler, className, 10, 10, 0, 0, nullptr, nullptr); }).join();
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "without a main loop: null after %lld ms\n", static_cast<long long>(ms));
  // Exit codes tell the failures apart: 1 for a window without a main loop, 2 for giving up after
  // more than 20 seconds, 3 for a window without a display.
  if (window) std::exit(1);
  if (ms > 20000) std::exit(2);
  // A main loop runs: the toolkit finds no display.
  window = reinterpret_cast<NSWindow*>(1);
  RunWithMainLoop([&] { window = CreateWnd(handler, className, 10, 10, 0, 0, nullptr, nullptr); });
  std::exit(window ? 3 : 0);
}

TEST(KernelWindowDeathTest, WithoutDisplayCreateReturnsNull) {
  // Runs the child by starting the test binary afresh, so it does not inherit threads or an opened
  // display from earlier tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(CreateWithoutDisplay(), testing::ExitedWithCode(0), "without a main loop: null after");
}

TEST_F(KernelWindowTest, KeysAndWheelReachTheHandler) {
  RecordingHandler handler(m_recorder);
  RunWithMainLoop([&] {
    char className[] = "ClsKeys";
    NSWindow* window = CreateWnd(&handler, className, 1280, 720, 0, 0, nullptr, nullptr);
    ASSERT_NE(nullptr, window);
    zorvik::CallOnWindowThread([&] { zorvik::ShowKernelWindow(window, 0, 0, 1280, 720, true); }, -1);
    ASSERT_TRUE(WaitUntil([] { return Visible("ClsKeys"); }));
    Xdotool({"mousemove", "--sync", "600", "350"});
    Xdotool({"key", "a", "ctrl+shift+a", "Right", "Print", "ctrl+k"});
    const std::vector<Event> keys = m_recorder.WaitFor("key", 5);
    ASSERT_EQ(5u, keys.size());
    // Pairs of virtual key and flags, where ctrl counts 1 and shift 2, so ctrl+shift+a is 0x41
    // with 3. Print has no mapping and is still reported, as 0. The presses of ctrl and shift
    // themselves must not show up, or the five rows would shift.
    const unsigned long kExpected[5][2] = {{0x41, 0}, {0x41, 3}, {0x27, 0}, {0, 0}, {0x4B, 1}};
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(kExpected[i][0], keys[i].a) << i;
      EXPECT_EQ(kExpected[i][1], keys[i].b) << i;
    }
    // X button 5 is wheel down and button 4 wheel up, which come out as -1 (0xFFFFFFFF unsigned)
    // and 1.
    Xdotool({"click", "5"});
    Xdotool({"click", "4"});
    const std::vector<Event> wheel = m_recorder.WaitFor("wheel", 2);
    ASSERT_EQ(2u, wheel.size());
    EXPECT_EQ(0xFFFFFFFFul, wheel[0].a);
    EXPECT_EQ(1ul, wheel[1].a);
    // Window coordinates count from the bottom-left corner.
    Xdotool({"mousemove", "--sync", "100", "700", "click", "1"});
    const std::vector<Event> down = m_recorder.WaitFor("down", 1);
    ASSERT_EQ(1u, down.size());
    EXPECT_EQ(100ul, down[0].a);
    // Pointer y 700 counted from the bottom of a 720-pixel window: 720 - 700 = 20.
    EXPECT_EQ(20ul, down[0].b);
    EXPECT_EQ(window, down[0].p);
    CloseWnd(window);
  });
}

TEST_F(KernelWindowTest, RegistryFollowsLiveWindows) {
  Recorder first, second, third;
  RecordingHandler h1(first), h2(second), h3(third);
  RunWithMainLoop([&] {
    char className[] = "ClsRegistry";
    NSWindow* w1 = CreateWnd(&h1, className, 50, 50, 0, 0, nullptr, nullptr);
    NSWindow* w2 = CreateWnd(&h2, className, 50, 50, 0, 0, nullptr, nullptr);
    NSWindow* w3 = CreateWnd(&h3, className, 50, 50, 0, 0, nullptr, nullptr);
    ASSERT_TRUE(w1 && w2 && w3);
    CloseWnd(w1);
    EXPECT_EQ(w1, first.WaitFor("close", 1).at(0).p);
    zorvik::CallOnWindowThread(
        [&] {
          EXPECT_EQ(2, WndCount);
          EXPECT_EQ(w2, WndTable[0].window);
          EXPECT_EQ(w3, WndTable[1].window);
          EXPECT_EQ(&h3, GetIWndMsg(w3));
          // Out of the registry first; the close still reaches the handler.
          GetCWndProc(w2)->CloseWndProc();
          EXPECT_EQ(1, WndCount);
        },
        -1);
    CloseWnd(w2);
    EXPECT_EQ(w2, second.WaitFor("close", 1).at(0).p);
    // CloseWndProc already took w2 out, so the unregistering during CloseWnd finds no entry and
    // logs this once.
    EXPECT_EQ(1, Count("[WndProc] Error! UnregisterInterface fail, pwnd: 0x"));
    CloseWnd(w3);
    zorvik::CallOnWindowThread([&] { EXPECT_EQ(0, WndCount); }, -1);
  });
}

// Adds the cursors of a skin folder to the log set-up; the teardown goes in reverse order, so the
// sink is still in place while the cursors are released.
class AnnotationOverlayTest : public KernelWindowTest {
 protected:
  void SetUp() override {
    KernelWindowTest::SetUp();
    zorvik::InitCursorsIn(m_skin.dir());
  }
  void TearDown() override {
    ReleaseCursors();
    KernelWindowTest::TearDown();
  }
  zorvik_test::SkinFolder m_skin;
};

TEST_F(AnnotationOverlayTest, DrawsReportsAndClears) {
  Screenshots shots;
  RunWithMainLoop([&] {
    auto liane = std::make_unique<CLiane>(nullptr, 0, RecordNotify, &m_recorder);
    ASSERT_NE(nullptr, liane->GetHWND());
    EXPECT_EQ(1, Count("[Liane] liane window: (0, 0)  (1280, 720)"));
    liane->StartAnnotation();
    ASSERT_TRUE(WaitUntil([] { return Visible("ClsLiane"); }));

    Xdotool({"mousemove", "--sync", "100", "100", "mousedown", "1"});
    Xdotool({"mousemove", "--sync", "300", "200", "mousemove", "--sync", "500", "300", "mouseup", "1"});
    const std::vector<Event> pen = m_recorder.WaitFor("notify4", 2);
    ASSERT_EQ(2u, pen.size());
    EXPECT_EQ(2ul, pen[0].a) << "pen down with the laser";
    EXPECT_EQ(1ul, pen[1].a) << "pen up";
    std::vector<uint8_t> shot;
    // Drawing may show up on screen some time after the input, so new shots are taken until both
    // segments are there. The last one serves the checks below.
    EXPECT_TRUE(WaitUntil([&] {
      shot = shots.Take("drawn");
      return Red(shot, 200, 150) && Red(shot, 400, 250);
    }));
    // Points on the two straight segments: from (100, 100) to (300, 200) y gains half of what x
    // does, so x 150 means y 125; the second segment goes on the same way to (500, 300).
    for (const auto& p : {std::make_pair(100, 100), std::make_pair(150, 125), std::make_pair(300, 200),
                          std::make_pair(450, 275), std::make_pair(500, 300)}) {
      EXPECT_TRUE(Red(shot, p.first, p.second)) << p.first << "," << p.second;
    }
    EXPECT_FALSE(Red(shot, 100, 400));
    EXPECT_FALSE(Red(shot, 300, 100));
    EXPECT_TRUE(liane->HasAnnotation());

    // Out of range: nothing changes; the last entry of the table is taken.
    liane->SetColorCursor(14, 0);
    liane->SetColorCursor(3, 5);
    liane->SetColorCursor(-1, 0);
    // Rows run from 0 to 13 and columns from 0 to 4, so 14, 5 and -1 are each turned down and the
    // cursor stays unset.
    EXPECT_EQ(nullptr, liane->m_pColorCursor.load());
    liane->SetColorCursor(13, 4);
    // Without this check two null pointers would compare equal below.
    ASSERT_NE(nullptr, g_CursorColorDT[13][4]);
    EXPECT_EQ(g_CursorColorDT[13][4], liane->m_pColorCursor.load());
    // A colour cursor makes the pen report 3.
    Xdotool({"mousemove", "--sync", "700", "100", "click", "1"});
    // Entries 0 and 1 are the first stroke, so at(2) is the pen-down of this click.
    EXPECT_EQ(3ul, m_recorder.WaitFor("notify4", 3).at(2).a);

    // Every move is reported, none merged into the next.
    Xdotool({"mousemove", "--sync", "600", "719", "mousemove", "--sync", "640", "719", "mousemove", "--sync",
             "700", "719"});
    const std::vector<Event> edge = m_recorder.WaitUntilSeen("notify3", [](const Event& e) { return e.a == 700; });
    // The recorder has not been cleared, so this also says that the earlier moves gave no notify3.
    ASSERT_EQ(3u, edge.size());
    const unsigned long kRow[3] = {600, 640, 700};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(kRow[i], edge[i].a);
      // 719 is the last row of 720, and 720 - 719 = 1.
      EXPECT_EQ(1ul, edge[i].b) << "y of the bottom row";
    }

    Xdotool({"key", "ctrl+k"});
    const std::vector<Event> key = m_recorder.WaitFor("notify2", 1);
    ASSERT_EQ(1u, key.size());
    EXPECT_EQ(0x4Bul, key[0].a);
    EXPECT_EQ(32768ul, key[0].b);
    EXPECT_EQ(1, Count("WM_KEYDOWN: 75"));

    liane->ClearAnnotation();
    EXPECT_FALSE(liane->HasAnnotation());
    std::string cleared;
    EXPECT_TRUE(WaitUntil([&] {
      shot = shots.Take("cleared");
      return !Red(shot, 200, 150) && !Red(shot, 400, 250);
    }));
    // Taken while the empty overlay is still up; matched against the bare screen below, it shows
    // whether a cleared overlay is fully see-through.
    cleared = shots.SavePng("cleared");
    // The screen without the overlay, as the compositor shows it.
    liane->StopAnnotation();
    EXPECT_TRUE(WaitUntil([] { return !Visible("ClsLiane"); }));
    const long differ = shots.Differ(shots.SavePng("bare"), cleared);
    EXPECT_EQ(0, differ) << differ << " pixels differ from the bare screen";

    // Closed from outside: forgotten, and made again by the next start.
    Xdotool({"windowclose", std::to_string(Xid(liane->GetHWND()))});
    ASSERT_EQ(1u, m_recorder.WaitFor("notify0", 1).size());
    EXPECT_EQ(nullptr, liane->GetHWND());
    EXPECT_EQ(1, Count("[Liane] layered window closed"));
    liane->StartAnnotation();
    // Exactly one notify1: the window made in the constructor did not report itself this way, the
    // one made by StartAnnotation does.
    const std::vector<Event> created = m_recorder.WaitFor("notify1", 1);
    ASSERT_EQ(1u, created.size());
    EXPECT_NE(nullptr, created[0].p);
    EXPECT_EQ(liane->GetHWND(), created[0].p);
    EXPECT_TRUE(WaitUntil([] { return Visible("ClsLiane"); }));
    liane.reset();
    EXPECT_EQ(1, Count("[Liane] ~CLiane out"));
  });
}

TEST_F(AnnotationOverlayTest, DestroysOnTheMainThreadAndOnAWorker) {
  std::vector<long long> mainMs, workerMs;
  RunWithMainLoop([&] {
    for (int i = 0; i < 40; ++i) {
      auto* liane = new CLiane(nullptr, 0, RecordNotify, &m_recorder);
      liane->StartAnnotation();
      // Even rounds delete on the window thread, odd ones on this worker, 20 each; a deadlock in
      // either would hang here.
      const bool onMain = i % 2 == 0;
      const auto start = std::chrono::steady_clock::now();
      if (onMain) {
        zorvik::CallOnWindowThread([&] { delete liane; }, -1);
      } else {
        delete liane;
      }
      const long long ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
      (onMain ? mainMs : workerMs).push_back(ms);
    }
  });
  EXPECT_EQ(40, Count("[Liane] layered window closed"));
  EXPECT_EQ(40, Count("[Liane] ~CLiane out"));
  long long worst = 0;
  for (long long ms : mainMs) worst = std::max(worst, ms);
  std::printf("overlay destroyed on the main thread %zu times, slowest %lld ms\n", mainMs.size(), worst);
  worst = 0;
  for (long long ms : workerMs) worst = std::max(worst, ms);
  std::printf("overlay destroyed on a worker %zu times, slowest %lld ms\n", workerMs.size(), worst);
}

}  // namespace
