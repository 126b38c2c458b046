// One paint pass of the annotation strokes at 1280x720 after a mouse event
// (one new point), with 0, 100 and 1000 strokes already painted, beside one
// plain cairo stroke of the same segment onto a surface of the same size.
// A frame at 24 fps lasts 41.7 ms (41700 us).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstring>

#include "vxrtc/api/pixel_buffer.h"
#include "zorvik/capture/stroker.h"
#include "zorvik/foundation/image_context.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr double kFrameUs = 41700;

// The new segment of each pass, back and forth over a short path.
int SegmentX(int64_t i) { return 600 + static_cast<int>(i % 40); }

void BM_StrokePaintPass(benchmark::State& state) {
  const int saved = static_cast<int>(state.range(0));
  vxrtc::PlatformPixelBuffer* target = vxrtc::PlatformPixelBuffer::Create(vxrtc::kPixelFormatBGRA, kWidth, kHeight);
  std::memset(target->PlaneData(0), 0, target->size());
  CIContext context{nullptr};
  CStroker stroker(false);
  stroker.SetParam(nullptr, target, kWidth, kHeight, true);
  stroker.SetDispSize(kWidth, kHeight);
  for (int s = 0; s < saved; ++s) {
    stroker.MoveTo(20 + (s * 37) % 1200, 20 + (s * 53) % 680);
    for (int p = 1; p < 20; ++p) stroker.LineTo(20 + (s * 37 + p * 7) % 1200, 20 + (s * 53 + p * 5) % 680);
  }
  stroker.AppendStrokeToPB(&context, true);
  stroker.MoveTo(SegmentX(0), 360);
  int64_t i = 0;
  for (auto _ : state) {
    ++i;
    stroker.LineTo(SegmentX(i), 360 + static_cast<int>(i % 2) * 20);
    benchmark::DoNotOptimize(stroker.AppendStrokeToPB(&context, false));
  }
  state.counters["frame_us"] = kFrameUs;
  target->Release();
}
BENCHMARK(BM_StrokePaintPass)->Arg(0)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_PlainCairoSegment(benchmark::State& state) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_width(cr, 10);
  cairo_set_source_rgba(cr, 1, 0, 0, 1);
  int64_t i = 0;
  for (auto _ : state) {
    ++i;
    cairo_move_to(cr, SegmentX(i - 1), kHeight - 360 - static_cast<int>((i - 1) % 2) * 20);
    cairo_line_to(cr, SegmentX(i), kHeight - 360 - static_cast<int>(i % 2) * 20);
    cairo_stroke(cr);
    cairo_surface_flush(surface);
  }
  state.counters["frame_us"] = kFrameUs;
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_PlainCairoSegment)->Unit(benchmark::kMicrosecond);

}  // namespace
