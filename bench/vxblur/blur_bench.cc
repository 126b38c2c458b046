// Milliseconds per frame of each blur step against the 33 ms a 30 frame/s
// camera allows, beside cv::GaussianBlur + cv::blendLinear of the same
// frame at full resolution. The whole-frame cases run on one core (OpenCV's
// threads off) on a photograph of a person stretched to the frame size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "bench/vxblur/cascade_segmenter.h"
#include "testing/support/test_paths.h"
#include "vxblur/mask_refiner.h"
#include "vxblur/ml_blur.h"
#include "vxblur/network_segmenter.h"
#include "vxblur/pixel_formats.h"
#include "vxblur/segmenter.h"

namespace {

using vxrtc::PlatformPixelBuffer;

cv::Mat Scene(int w, int h) {
  cv::Mat m(h, w, CV_8UC4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      m.at<cv::Vec4b>(y, x) = cv::Vec4b(static_cast<uint8_t>(x * 255 / w), static_cast<uint8_t>(y * 255 / h),
                                        static_cast<uint8_t>(((x / 40 + y / 40) % 2) * 200 + 20), 255);
    }
  }
  return m;
}

// A person, when the fetched photograph is there; else the scene.
cv::Mat PersonFrame(int w, int h) {
  const cv::Mat photo = cv::imread(VXBLUR_PHOTO_DIR "/astronaut.png", cv::IMREAD_COLOR);
  if (photo.empty()) return Scene(w, h);
  cv::Mat bgra;
  cv::Mat sized;
  cv::cvtColor(photo, bgra, cv::COLOR_BGR2BGRA);
  cv::resize(bgra, sized, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
  return sized;
}

std::unique_ptr<vxblur::Segmenter> Network() {
  std::string error;
  std::unique_ptr<vxblur::NetworkSegmenter> network =
      vxblur::NetworkSegmenter::Load(vx_testing::BinaryPath(VXBLUR_NETWORK_PATH), &error);
  if (!network) std::fprintf(stderr, "%s\n", error.c_str());
  return network;
}

cv::Mat SplitMask() {
  cv::Mat mask(vxblur::kModelHeight, vxblur::kModelWidth, CV_32F, cv::Scalar(0));
  mask(cv::Rect(0, 0, vxblur::kModelWidth / 2, vxblur::kModelHeight)).setTo(1.0);
  return mask;
}

int Width(const benchmark::State& state) { return static_cast<int>(state.range(0)); }
int Height(const benchmark::State& state) { return static_cast<int>(state.range(1)); }

void Sizes(benchmark::internal::Benchmark* b) {
  b->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMillisecond);
}

// Cascades on a picture without a face: detection only.
void BM_SegmentStandIn(benchmark::State& state) {
  vxblur::CascadeSegmenter segmenter(VXBLUR_CASCADE_DIR);
  const cv::Mat frame = Scene(Width(state), Height(state));
  cv::Mat mask;
  for (auto _ : state) {
    cv::Mat small;
    cv::resize(frame, small, cv::Size(vxblur::kModelWidth, vxblur::kModelHeight), 0, 0, cv::INTER_AREA);
    benchmark::DoNotOptimize(segmenter.Segment(small, &mask));
  }
}
BENCHMARK(BM_SegmentStandIn)->Apply(Sizes);

// What the stand-in adds once a person is found: two GrabCut rounds at the
// model size, seeded with a body-shaped region.
void BM_StandInGrabCut(benchmark::State& state) {
  const cv::Mat frame = Scene(Width(state), Height(state));
  cv::Mat small;
  cv::Mat bgr;
  cv::resize(frame, small, cv::Size(vxblur::kModelWidth, vxblur::kModelHeight), 0, 0, cv::INTER_AREA);
  cv::cvtColor(small, bgr, cv::COLOR_BGRA2BGR);
  for (auto _ : state) {
    cv::Mat seeds(bgr.size(), CV_8U, cv::Scalar(cv::GC_BGD));
    seeds(cv::Rect(130, 40, 130, 176)).setTo(cv::GC_PR_FGD);
    seeds(cv::Rect(170, 60, 40, 140)).setTo(cv::GC_FGD);
    cv::Mat background;
    cv::Mat foreground;
    cv::grabCut(bgr, seeds, cv::Rect(), background, foreground, 2, cv::GC_INIT_WITH_MASK);
    benchmark::DoNotOptimize(seeds.data);
  }
}
BENCHMARK(BM_StandInGrabCut)->Apply(Sizes);

void BM_RefineMask(benchmark::State& state) {
  const cv::Mat frame = Scene(Width(state), Height(state));
  const cv::Mat mask = SplitMask();
  cv::Mat refined;
  for (auto _ : state) vxblur::RefineMask(mask, frame, &refined);
}
BENCHMARK(BM_RefineMask)->Apply(Sizes);

// The engine's form: the filter at the mask's size, its coefficients
// stretched to the frame, one core.
void BM_MaskRefinerReduced(benchmark::State& state) {
  cv::setNumThreads(1);
  const cv::Mat frame = Scene(Width(state), Height(state));
  const cv::Mat mask = SplitMask();
  cv::Mat small;
  cv::resize(frame, small, mask.size(), 0, 0, cv::INTER_AREA);
  vxblur::MaskRefiner refiner;
  cv::Mat refined;
  for (auto _ : state) refiner.Refine(mask, small, frame, &refined);
}
BENCHMARK(BM_MaskRefinerReduced)->Apply(Sizes);

void BM_BlurredBackground(benchmark::State& state) {
  const cv::Mat frame = Scene(Width(state), Height(state));
  cv::Mat blurred;
  for (auto _ : state) vxblur::BlurredBackground(frame, frame.cols * 0.05, &blurred);
}
BENCHMARK(BM_BlurredBackground)->Apply(Sizes);

void BM_Blend(benchmark::State& state) {
  const cv::Mat frame = Scene(Width(state), Height(state));
  cv::Mat blurred;
  cv::Mat refined;
  vxblur::BlurredBackground(frame, frame.cols * 0.05, &blurred);
  vxblur::RefineMask(SplitMask(), frame, &refined);
  cv::Mat out;
  for (auto _ : state) vxblur::BlendWithMask(frame, blurred, refined, &out);
}
BENCHMARK(BM_Blend)->Apply(Sizes);

// A whole 'y420' camera frame through the engine: conversions, mask,
// blur, blend.
void WholeFrame(benchmark::State& state, std::unique_ptr<vxblur::Segmenter> segmenter) {
  cv::setNumThreads(1);
  if (!segmenter) {
    state.SkipWithError("no segmenter");
    return;
  }
  vxblur::MLBlur engine(std::move(segmenter));
  const cv::Mat scene = PersonFrame(Width(state), Height(state));
  PlatformPixelBuffer* bgra = PlatformPixelBuffer::Create(vxrtc::kPixelFormatBGRA, scene.cols, scene.rows);
  for (int r = 0; r < scene.rows; ++r) {
    std::memcpy(bgra->PlaneData(0) + static_cast<size_t>(r) * bgra->PlaneStride(0), scene.ptr(r), scene.cols * 4);
  }
  PlatformPixelBuffer* camera = vxblur::convert_ARGB8888To420Yp8_Cb8_Cr8(bgra);
  bgra->Release();
  for (auto _ : state) {
    PlatformPixelBuffer* out = engine.blur(camera);
    if (out) out->Release();
  }
  camera->Release();
  state.counters["budget_ms"] = 33.3;
}

void BM_WholeFrameFixedMask(benchmark::State& state) {
  WholeFrame(state, std::unique_ptr<vxblur::Segmenter>(new vxblur::FixedMaskSegmenter(SplitMask())));
}
BENCHMARK(BM_WholeFrameFixedMask)->Apply(Sizes);

void BM_WholeFrameStandIn(benchmark::State& state) {
  WholeFrame(state, std::unique_ptr<vxblur::Segmenter>(new vxblur::CascadeSegmenter(VXBLUR_CASCADE_DIR)));
}
BENCHMARK(BM_WholeFrameStandIn)->Apply(Sizes);

void BM_WholeFrameNetwork(benchmark::State& state) { WholeFrame(state, Network()); }
BENCHMARK(BM_WholeFrameNetwork)->Apply(Sizes);

// The network alone on a model-size picture, one core.
void BM_SegmentNetwork(benchmark::State& state) {
  cv::setNumThreads(1);
  std::unique_ptr<vxblur::Segmenter> network = Network();
  if (!network) {
    state.SkipWithError("no network");
    return;
  }
  cv::Mat small;
  cv::resize(PersonFrame(1280, 720), small, cv::Size(vxblur::kModelWidth, vxblur::kModelHeight), 0, 0,
             cv::INTER_AREA);
  cv::Mat mask;
  for (auto _ : state) benchmark::DoNotOptimize(network->Segment(small, &mask));
  state.SetLabel("384x216 in");
}
BENCHMARK(BM_SegmentNetwork)->Unit(benchmark::kMillisecond);

// OpenCV's Gaussian blur of the same frame with the same sigma at full
// resolution, one core.
void BM_OpenCVGaussianBlur(benchmark::State& state) {
  cv::setNumThreads(1);
  const cv::Mat frame = PersonFrame(Width(state), Height(state));
  cv::Mat blurred;
  for (auto _ : state) {
    cv::GaussianBlur(frame, blurred, cv::Size(), frame.cols * 0.05, frame.cols * 0.05, cv::BORDER_REPLICATE);
  }
}
BENCHMARK(BM_OpenCVGaussianBlur)->Apply(Sizes);

// The plain way: full-resolution Gaussian blur with the same sigma and a
// linear blend with the mask as weights.
void BM_PlainGaussianBlendLinear(benchmark::State& state) {
  const cv::Mat frame = Scene(Width(state), Height(state));
  cv::Mat weights;
  cv::resize(SplitMask(), weights, frame.size(), 0, 0, cv::INTER_LINEAR);
  const cv::Mat inverse = 1.0f - weights;
  cv::Mat blurred;
  cv::Mat out;
  for (auto _ : state) {
    cv::GaussianBlur(frame, blurred, cv::Size(), frame.cols * 0.05, frame.cols * 0.05, cv::BORDER_REPLICATE);
    cv::blendLinear(frame, blurred, weights, inverse, out);
  }
}
BENCHMARK(BM_PlainGaussianBlendLinear)->Apply(Sizes);

}  // namespace

namespace {

// The camera's pictures to the engine's and back.
void BM_ConvertRoundTrip(benchmark::State& state) {
  PlatformPixelBuffer* camera = PlatformPixelBuffer::Create(vxrtc::kPixelFormatI420, Width(state), Height(state));
  for (int p = 0; p < 3; ++p) std::memset(camera->PlaneData(p), 100, camera->PlaneStride(p) * camera->PlaneRows(p));
  for (auto _ : state) {
    PlatformPixelBuffer* bgra = vxblur::convert_420Yp8_Cb8_Cr8ToARGB8888(camera);
    PlatformPixelBuffer* back = vxblur::convert_ARGB8888To420Yp8_Cb8_Cr8(bgra);
    bgra->Release();
    back->Release();
  }
  camera->Release();
}
BENCHMARK(BM_ConvertRoundTrip)->Apply(Sizes);

}  // namespace
