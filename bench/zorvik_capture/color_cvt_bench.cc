// One NV12 1280x720 picture scaled to 640x360 by the kernel's converter
// beside libyuv's bilinear scaler on the same planes.
#include <benchmark/benchmark.h>
#include <libyuv/scale.h>

#include <cstdint>
#include <vector>

#include "zorvik/capture/color_cvt.h"
#include "zorvik/foundation/kernel_log.h"

namespace {

constexpr int kSrcW = 1280, kSrcH = 720, kDstW = 640, kDstH = 360;

std::vector<unsigned char> Picture() {
  std::vector<unsigned char> nv12(kSrcW * kSrcH * 3 / 2);
  for (size_t i = 0; i < nv12.size(); ++i) nv12[i] = static_cast<unsigned char>((i * 131) >> 5);
  return nv12;
}

void BM_ColorCvtNV12Downscale(benchmark::State& state) {
  SetLogMode(nullptr, false, false);
  std::vector<unsigned char> src = Picture();
  std::vector<unsigned char> dst(kDstW * kDstH * 3 / 2);
  bool ok = false;
  zorvik::CColorCvt cvt(kSrcW, kSrcH, kSrcW, zorvik::kClrNV12, kDstW, kDstH, kDstW, zorvik::kClrNV12, true, &ok);
  for (auto _ : state) {
    cvt.Convert(src.data(), nullptr, dst.data(), nullptr);
    benchmark::DoNotOptimize(dst.data());
  }
}
BENCHMARK(BM_ColorCvtNV12Downscale)->Unit(benchmark::kMicrosecond);

void BM_LibyuvNV12Downscale(benchmark::State& state) {
  std::vector<unsigned char> src = Picture();
  std::vector<unsigned char> dst(kDstW * kDstH * 3 / 2);
  for (auto _ : state) {
    libyuv::NV12Scale(src.data(), kSrcW, src.data() + kSrcW * kSrcH, kSrcW, kSrcW, kSrcH, dst.data(), kDstW,
                      dst.data() + kDstW * kDstH, kDstW, kDstW, kDstH, libyuv::kFilterBilinear);
    benchmark::DoNotOptimize(dst.data());
  }
}
BENCHMARK(BM_LibyuvNV12Downscale)->Unit(benchmark::kMicrosecond);

}  // namespace
