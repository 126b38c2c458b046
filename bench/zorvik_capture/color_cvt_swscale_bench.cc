// The colour converter's two full-HD paths beside libswscale's bilinear
// scaler on the same planes, single-threaded: NV12 1920x1080 to NV12
// 1280x720 (the live transcoder's step) and ARGB32 1920x1080 to NV12
// 1280x720. Pictures per second are in items_per_second.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <vector>

#include "zorvik/capture/color_cvt.h"
#include "zorvik/foundation/kernel_log.h"

namespace {

constexpr int kSrcW = 1920, kSrcH = 1080, kDstW = 1280, kDstH = 720;

std::vector<unsigned char> Bytes(size_t size) {
  std::vector<unsigned char> bytes(size);
  uint32_t x = 12345;
  for (size_t i = 0; i < size; ++i) {
    // A smooth picture with some noise, like camera content.
    x = x * 1103515245u + 12345u;
    bytes[i] = static_cast<unsigned char>(((i % 1920) / 8 + (i / 1920) / 5 + ((x >> 16) & 15)) & 0xFF);
  }
  return bytes;
}

// One full-HD source of the given format (NV12 rows of the width, packed
// rows otherwise) to NV12 1280x720 by the converter.
void RunConverter(benchmark::State& state, int format, int srcStride, size_t srcBytes, bool keepAspect) {
  SetLogMode(nullptr, false, false);
  std::vector<unsigned char> src = Bytes(srcBytes);
  std::vector<unsigned char> dst(kDstW * kDstH * 3 / 2);
  bool ok = false;
  zorvik::CColorCvt cvt(kSrcW, kSrcH, srcStride, format, kDstW, kDstH, kDstW, zorvik::kClrNV12, keepAspect, &ok);
  if (!ok) state.SkipWithError("converter refused");
  for (auto _ : state) {
    cvt.Convert(src.data(), nullptr, dst.data(), nullptr);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(state.iterations());
}

// The same by libswscale's bilinear scaler; planes of the source as given.
void RunSwscale(benchmark::State& state, AVPixelFormat format, int planes, const int* strides, size_t srcBytes) {
  std::vector<unsigned char> src = Bytes(srcBytes);
  std::vector<unsigned char> dst(kDstW * kDstH * 3 / 2);
  SwsContext* sws =
      sws_getContext(kSrcW, kSrcH, format, kDstW, kDstH, AV_PIX_FMT_NV12, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!sws) state.SkipWithError("no scaler");
  const uint8_t* in[2] = {src.data(), planes > 1 ? src.data() + static_cast<size_t>(strides[0]) * kSrcH : nullptr};
  uint8_t* out[2] = {dst.data(), dst.data() + kDstW * kDstH};
  const int outStride[2] = {kDstW, kDstW};
  for (auto _ : state) {
    sws_scale(sws, in, strides, 0, kSrcH, out, outStride);
    benchmark::DoNotOptimize(dst.data());
  }
  sws_freeContext(sws);
  state.SetItemsProcessed(state.iterations());
}

constexpr size_t kNV12Bytes = kSrcW * kSrcH * 3 / 2;
constexpr size_t kARGBBytes = kSrcW * kSrcH * 4;

// As the live transcoder builds it: keep-aspect, same aspect.
void BM_ColorCvtNV12To720p(benchmark::State& state) {
  RunConverter(state, zorvik::kClrNV12, kSrcW, kNV12Bytes, true);
}
BENCHMARK(BM_ColorCvtNV12To720p)->Unit(benchmark::kMillisecond);

void BM_SwscaleBilinearNV12To720p(benchmark::State& state) {
  const int strides[2] = {kSrcW, kSrcW};
  RunSwscale(state, AV_PIX_FMT_NV12, 2, strides, kNV12Bytes);
}
BENCHMARK(BM_SwscaleBilinearNV12To720p)->Unit(benchmark::kMillisecond);

void BM_ColorCvtARGB32ToNV12_720p(benchmark::State& state) {
  RunConverter(state, zorvik::kClrARGB32, kSrcW * 4, kARGBBytes, false);
}
BENCHMARK(BM_ColorCvtARGB32ToNV12_720p)->Unit(benchmark::kMillisecond);

void BM_SwscaleBilinearBGRAToNV12_720p(benchmark::State& state) {
  const int strides[2] = {kSrcW * 4, 0};
  RunSwscale(state, AV_PIX_FMT_BGRA, 1, strides, kARGBBytes);
}
BENCHMARK(BM_SwscaleBilinearBGRAToNV12_720p)->Unit(benchmark::kMillisecond);

}  // namespace
