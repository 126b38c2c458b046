// Per-frame costs of the camera preview at 1280x720.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "modules/PyFaceScan/camera_preview.h"
#include "modules/PyFaceScan/platform/camera_frames.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr size_t kBytes = static_cast<size_t>(kWidth) * kHeight * 2;

// The preview's Python pieces need an interpreter, not its lock.
class Interpreter {
 public:
  Interpreter() {
    Py_Initialize();
    m_state = PyEval_SaveThread();
  }
  ~Interpreter() {
    PyEval_RestoreThread(m_state);
    Py_Finalize();
  }

 private:
  PyThreadState* m_state;
};

std::vector<uint8_t> Yuyv() {
  std::vector<uint8_t> bytes(kBytes);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  return bytes;
}

void BM_GetSample(benchmark::State& state) {
  static Interpreter interpreter;
  std::vector<uint8_t> yuyv = Yuyv();
  auto* preview = new facescan::AVFCameraPreview;
  preview->retain();
  preview->OnSample(facescan::ConvertCameraFrame(facescan::kFourccYUYV, yuyv.data(), yuyv.size(), kWidth, kHeight,
                                                 kWidth * 2));
  zorvik::_VIDEO_FRAME frame{};
  for (auto _ : state) {
    preview->getSample(&frame);
    benchmark::DoNotOptimize(frame.data);
    preview->delSample(&frame);
  }
  preview->release();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
}
BENCHMARK(BM_GetSample)->Unit(benchmark::kMicrosecond);

void BM_ConvertYuyv(benchmark::State& state) {
  std::vector<uint8_t> yuyv = Yuyv();
  for (auto _ : state) {
    vxrtc::PlatformPixelBuffer* out =
        facescan::ConvertCameraFrame(facescan::kFourccYUYV, yuyv.data(), yuyv.size(), kWidth, kHeight, kWidth * 2);
    benchmark::DoNotOptimize(out);
    out->Release();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
}
BENCHMARK(BM_ConvertYuyv)->Unit(benchmark::kMillisecond);

void BM_Memcpy(benchmark::State& state) {
  std::vector<uint8_t> from = Yuyv();
  std::vector<uint8_t> to(kBytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), kBytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

}  // namespace
