// One composition of the still-image source's compositor at 1280x720: a full
// pass (background, fills, main picture, strokes, two webcams, copy-out) and
// the webcams-only pass of every later frame, beside a bare cairo paint of
// the same three planes (colour fill, scaled picture, plane copy). A frame
// at 24 fps lasts 41.7 ms.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include "vxrtc/api/pixel_buffer.h"
#include "zorvik/capture/blender.h"
#include "zorvik/capture/platform/plane_canvas.h"
#include "zorvik/capture/tests/wcam_double.h"
#include "zorvik/capture/wcam.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr double kFrameMs = 41.7;

vxrtc::PlatformPixelBuffer* Picture(int w, int h, double red) {
  vxrtc::PlatformPixelBuffer* picture = vxrtc::PlatformPixelBuffer::Create(vxrtc::kPixelFormatBGRA, w, h);
  zorvik::PlaneCanvas(picture).Fill({1.0, red, 0.5, 0.25}, 0, 0, w, h);
  return picture;
}

// A camera whose latest frame is one 640x480 picture, drawn as the webcam
// source draws it.
class StillWcam final : public zorvik_test::WcamDouble {
 public:
  StillWcam() : m_frame(Picture(640, 480, 0.2)) {}
  ~StillWcam() { m_frame->Release(); }
  bool SetOutputMode(EWCAM_OUTPUT_MODE, int w, int h) override {
    m_outW = w;
    m_outH = h;
    return true;
  }
  bool DrawWcam(__CVBuffer* target, int x, int y) override {
    return zorvik::DrawFittedPicture(m_frame, target, x, y, m_outW, m_outH);
  }

 private:
  vxrtc::PlatformPixelBuffer* m_frame;
  int m_outW = 0;
  int m_outH = 0;
};

SLayoutParameters BenchLayout() {
  SLayoutParameters layout{};
  layout.rcMain = {0, 0, 960, 720};
  layout.rcSub1 = {960, 0, 1280, 240};
  layout.rcSub2 = {960, 240, 1280, 480};
  layout.clrBackground = 0x204080;
  layout.clrSub1 = 0x00FF00;
  layout.clrSub2 = 0x0000FF;
  return layout;
}

void Compose(benchmark::State& state, bool full) {
  // Without a display the compositor works without its preview.
  zorvik::CBlender blender(nullptr, nullptr, kWidth, kHeight);
  StillWcam first, second;
  vxrtc::PlatformPixelBuffer* main = Picture(1280, 720, 0.8);
  SLayoutParameters layout = BenchLayout();
  blender.SetWcam2(&first, &second, false);
  blender.BlendMainToPB(main, &layout, true, nullptr);
  for (auto _ : state) {
    vxrtc::PlatformPixelBuffer* out = nullptr;
    blender.BlendMainToPB(main, nullptr, full, &out);
    out->Release();
  }
  blender.SetWcam2(nullptr, nullptr, false);
  main->Release();
  state.counters["frame_ms"] = kFrameMs;
}

void BM_ComposeFullPass(benchmark::State& state) { Compose(state, true); }
BENCHMARK(BM_ComposeFullPass)->Unit(benchmark::kMillisecond);

void BM_ComposeWebcamsOnly(benchmark::State& state) { Compose(state, false); }
BENCHMARK(BM_ComposeWebcamsOnly)->Unit(benchmark::kMillisecond);

// The same three planes with cairo alone: the background filled, the main
// picture scaled in, the plane copied out.
void BM_BareCairoThreePlanes(benchmark::State& state) {
  cairo_surface_t* work = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  for (auto _ : state) {
    cairo_t* cr = cairo_create(work);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgb(cr, 0.125, 0.25, 0.5);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_rectangle(cr, 0, 90, 960, 540);
    cairo_clip(cr);
    cairo_translate(cr, 0, 90);
    cairo_scale(cr, 960.0 / kWidth, 540.0 / kHeight);
    cairo_set_source_surface(cr, picture, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cr = cairo_create(out);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, work, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(out);
  }
  state.counters["frame_ms"] = kFrameMs;
  cairo_surface_destroy(work);
  cairo_surface_destroy(out);
  cairo_surface_destroy(picture);
}
BENCHMARK(BM_BareCairoThreePlanes)->Unit(benchmark::kMillisecond);

}  // namespace
