// Milliseconds per DrawPathToPaths on a 1920 x 1080 surface holding 0, 100
// or 1000 saved strokes: every call copies the background and replays every
// stroke, so this is what one pointer move costs against a 60 Hz frame.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "modules/PyVXGDIDrawHelper/draw_helper.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kPointsPerStroke = 20;
constexpr int kMovesPerStroke = 30;

void BM_DrawPathToPaths(benchmark::State& state) {
  PyVXGDIDrawHelper surface;
  if (surface.InitBuffer(kWidth, kHeight) != kDrawOk) {
    state.SkipWithError("InitBuffer failed");
    return;
  }
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> x(0, kWidth - 1), y(0, kHeight - 1);
  const BYTE red[4] = {255, 255, 0, 0};
  for (int64_t i = 0; i < state.range(0); ++i) {
    std::vector<CGPoint> points;
    int px = x(rng), py = y(rng);
    for (int p = 0; p < kPointsPerStroke; ++p) {
      points.push_back(CGPoint{static_cast<double>(px), static_cast<double>(py)});
      px = std::min(kWidth - 1, std::max(0, px + x(rng) % 61 - 30));
      py = std::min(kHeight - 1, std::max(0, py + y(rng) % 61 - 30));
    }
    surface.PushStroke(points, 6, red);
  }
  surface.SetPen(6, 0x0000FFFFu);
  int move = 0;
  for (auto _ : state) {
    int result = surface.DrawPathToPaths(100 + move * 7, 100 + move * 3, move == 0, false);
    benchmark::DoNotOptimize(result);
    move = (move + 1) % kMovesPerStroke;
  }
  state.counters["saved_strokes"] = static_cast<double>(state.range(0));
  state.counters["frame_60hz_ms"] = 1000.0 / 60.0;
}

}  // namespace

BENCHMARK(BM_DrawPathToPaths)->Arg(0)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
