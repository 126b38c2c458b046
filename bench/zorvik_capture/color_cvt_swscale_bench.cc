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

void BM_ColorCvtNV12To720p(benchmark::State& state) {
  SetLogMode(nullptr, false, false);
  std::vector<unsigned char> src = Bytes(kSrcW * kSrcH * 3 / 2);
  std::vector<unsigned char> dst(kDstW * kDstH * 3 / 2);
  bool ok = false;
  zorvik::CColorCvt cvt(kSrcW, kSrcH, kSrcW, zorvik::kClrNV12, kDstW, kDstH, kDstW, zorvik::kClrNV12, true, &ok);
  if (!ok) state.SkipWithError("converter refused");
  for (auto _ : state) {
    cvt.Convert(src.data(), nullptr, dst.data(), nullptr);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ColorCvtNV12To720p)->Unit(benchmark::kMillisecond);

void BM_SwscaleBilinearNV12To720p(benchmark::State& state) {
  std::vector<unsigned char> src = Bytes(kSrcW * kSrcH * 3 / 2);
  std::vector<unsigned char> dst(kDstW * kDstH * 3 / 2);
  SwsContext* sws = sws_getContext(kSrcW, kSrcH, AV_PIX_FMT_NV12, kDstW, kDstH, AV_PIX_FMT_NV12, SWS_BILINEAR,
                                   nullptr, nullptr, nullptr);
  if (!sws) state.SkipWithError("no scaler");
  const uint8_t* in[2] = {src.data(), src.data() + kSrcW * kSrcH};
  const int inStride[2] = {kSrcW, kSrcW};
  uint8_t* out[2] = {dst.data(), dst.data() + kDstW * kDstH};
  const int outStride[2] = {kDstW, kDstW};
  for (auto _ : state) {
    sws_scale(sws, in, inStride, 0, kSrcH, out, outStride);
    benchmark::DoNotOptimize(dst.data());
  }
  sws_freeContext(sws);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SwscaleBilinearNV12To720p)->Unit(benchmark::kMillisecond);

void BM_ColorCvtARGB32ToNV12_720p(benchmark::State& state) {
  SetLogMode(nullptr, false, false);
  std::vector<unsigned char> src = Bytes(kSrcW * kSrcH * 4);
  std::vector<unsigned char> dst(kDstW * kDstH * 3 / 2);
  bool ok = false;
  zorvik::CColorCvt cvt(kSrcW, kSrcH, kSrcW * 4, zorvik::kClrARGB32, kDstW, kDstH, kDstW, zorvik::kClrNV12, false,
                        &ok);
  if (!ok) state.SkipWithError("converter refused");
  for (auto _ : state) {
    cvt.Convert(src.data(), nullptr, dst.data(), nullptr);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ColorCvtARGB32ToNV12_720p)->Unit(benchmark::kMillisecond);

void BM_SwscaleBilinearBGRAToNV12_720p(benchmark::State& state) {
  std::vector<unsigned char> src = Bytes(kSrcW * kSrcH * 4);
  std::vector<unsigned char> dst(kDstW * kDstH * 3 / 2);
  SwsContext* sws = sws_getContext(kSrcW, kSrcH, AV_PIX_FMT_BGRA, kDstW, kDstH, AV_PIX_FMT_NV12, SWS_BILINEAR,
                                   nullptr, nullptr, nullptr);
  if (!sws) state.SkipWithError("no scaler");
  const uint8_t* in[1] = {src.data()};
  const int inStride[1] = {kSrcW * 4};
  uint8_t* out[2] = {dst.data(), dst.data() + kDstW * kDstH};
  const int outStride[2] = {kDstW, kDstW};
  for (auto _ : state) {
    sws_scale(sws, in, inStride, 0, kSrcH, out, outStride);
    benchmark::DoNotOptimize(dst.data());
  }
  sws_freeContext(sws);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SwscaleBilinearBGRAToNV12_720p)->Unit(benchmark::kMillisecond);

}  // namespace
