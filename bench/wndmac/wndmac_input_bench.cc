// Input on a private X server (Xvfb, started here when no display is set):
// microseconds from an XTest pointer move to the Python core's onMouseMove,
// with moves paced at 1000 a second; and milliseconds to load 100 cursor
// files into a window's cursor table.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/wndmac/bench_session.h"
#include "modules/common/py_callback.h"
#include "modules/wndmac/module_functions.h"
#include "modules/wndmac/platform/main_context.h"
#include "modules/wndmac/window/main_wnd.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWindowX = 100, kWindowY = 100, kWindowW = 400, kWindowH = 300;
constexpr int kCursorFiles = 100;
constexpr auto kMovePeriod = std::chrono::microseconds(1000);
constexpr auto kDeliveryBound = std::chrono::seconds(10);

constexpr char kCore[] =
    "class Core(QuietCore):\n"
    "    moves = 0\n"
    "    def onMouseMove(self, x, y, mods):\n"
    "        self.moves += 1\n";

wndmac_bench::BenchSession& session() {
  static auto* s = new wndmac_bench::BenchSession(kCore);
  return *s;
}

long Moves() { return session().Counter("moves"); }

std::unique_ptr<MainWnd> NewWindow() { return session().NewWindow(kWindowX, kWindowY, kWindowW, kWindowH); }

// Our own connection to the server, as a separate input device would be.
struct XTestClient {
  XTestClient() {
    display = XOpenDisplay(nullptr);
    int event_base, error_base, major, minor;
    if (display && !XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
      XCloseDisplay(display);
      display = nullptr;
    }
  }
  ~XTestClient() {
    if (display) XCloseDisplay(display);
  }
  void MoveTo(int x, int y) {
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XFlush(display);
  }
  Display* display = nullptr;
};

// Runs the main context until the core has seen more than |before| moves;
// false when none came within |bound|.
bool AwaitMove(long before, Clock::duration bound = kDeliveryBound) {
  auto deadline = Clock::now() + bound;
  while (Moves() <= before) {
    if (Clock::now() > deadline) return false;
    wndmac::IterateMainContext(1);
  }
  return true;
}

void BM_XTestMoveToOnMouseMove(benchmark::State& state) {
  session();  // the display first
  XTestClient xtest;
  if (!wndmac::ToolkitStarted() || !xtest.display) {
    state.SkipWithError("no display with XTest");
    return;
  }
  std::unique_ptr<MainWnd> wnd = NewWindow();
  // Points well inside the content view, below any title bar.
  const int px = kWindowX + kWindowW / 2, py = kWindowY + kWindowH / 2;
  int step = 0;
  // The first move that arrives shows the window mapped and under the
  // pointer; moves sent before that go to the root window.
  bool ready = false;
  for (int tries = 0; tries < 200 && !ready; ++tries) {
    long before = Moves();
    ++step;
    xtest.MoveTo(px + step % 2, py);
    ready = AwaitMove(before, std::chrono::milliseconds(50));
  }
  if (!ready) {
    state.SkipWithError("the window never saw the pointer");
    return;
  }
  Clock::time_point next = Clock::now();
  for (auto _ : state) {
    next += kMovePeriod;
    while (Clock::now() < next) wndmac::IterateMainContext(0);
    long before = Moves();
    Clock::time_point sent = Clock::now();
    ++step;
    xtest.MoveTo(px + step % 20, py + step % 7);
    if (!AwaitMove(before)) {
      state.SkipWithError("a move never arrived");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - sent).count());
    // A late delivery pushes the next slot; the pace never bunches moves.
    if (Clock::now() > next) next = Clock::now();
  }
  wnd.reset();
}
BENCHMARK(BM_XTestMoveToOnMouseMove)->Iterations(1000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A 32x32 cursor file of one 32-bit image with its hot spot.
std::vector<uint8_t> CursorFile(int hot_x, int hot_y, uint32_t argb) {
  const int side = 32, pixels = side * side * 4, mask = side * 4;
  const uint32_t image_size = 40 + pixels + mask;
  std::vector<uint8_t> out;
  auto u16 = [&out](unsigned v) {
    out.push_back(v & 0xFF);
    out.push_back((v >> 8) & 0xFF);
  };
  auto u32 = [&](uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  u16(0), u16(2), u16(1);  // reserved, cursor file, one image
  out.push_back(side), out.push_back(side), out.push_back(0), out.push_back(0);
  u16(hot_x), u16(hot_y), u32(image_size), u32(6 + 16);
  u32(40), u32(side), u32(side * 2), u16(1), u16(32), u32(0), u32(pixels + mask), u32(0), u32(0), u32(0), u32(0);
  for (int i = 0; i < side * side; ++i) u32(argb);
  out.insert(out.end(), mask, 0);
  return out;
}

void BM_Load100Cursors(benchmark::State& state) {
  std::unique_ptr<MainWnd> wnd = NewWindow();
  char dir_template[] = "/tmp/wndmac_bench_cursors.XXXXXX";
  if (!mkdtemp(dir_template)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  std::string dir = dir_template;
  std::vector<std::wstring> names, paths;
  for (int i = 0; i < kCursorFiles; ++i) {
    std::string path = dir + "/c" + std::to_string(i) + ".cur";
    std::vector<uint8_t> bytes = CursorFile(i % 32, (i * 7) % 32, 0x80000000u | (i * 0x020305u));
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    names.push_back(L"bench" + std::to_wstring(i));
    paths.emplace_back(path.begin(), path.end());
  }
  int loaded = 0;
  for (auto _ : state) {
    loaded = 0;
    for (int i = 0; i < kCursorFiles; ++i) loaded += wnd->LoadCursor(names[i].c_str(), paths[i].c_str()) ? 1 : 0;
  }
  if (loaded != kCursorFiles) state.SkipWithError("a cursor file did not load");
  for (int i = 0; i < kCursorFiles; ++i) {
    std::string path = dir + "/c" + std::to_string(i) + ".cur";
    std::remove(path.c_str());
  }
  std::remove(dir.c_str());
  wnd.reset();
}
BENCHMARK(BM_Load100Cursors)->Unit(benchmark::kMillisecond);

}  // namespace
