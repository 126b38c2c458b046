// The webcam's per-frame work: one 1280x720 YUYV frame to 'BGRA', and one
// picture-in-picture draw of a 1280x720 frame into a composed 1280x720
// frame, beside ffmpeg's own YUYV to bgra conversion per frame (its run
// time less a run of the same frames without conversion).
#include <benchmark/benchmark.h>
#include <linux/videodev2.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "zorvik/capture/platform/webcam_frames.h"
#include "zorvik/capture/wcam.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFfmpegFrames = 120;

std::vector<uint8_t> YuyvFrame() {
  std::vector<uint8_t> frame(static_cast<size_t>(kWidth) * 2 * kHeight);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>((i * 7) ^ (i >> 11));
  return frame;
}

void BM_YuyvToBgra(benchmark::State& state) {
  const std::vector<uint8_t> frame = YuyvFrame();
  vxrtc::PlatformPixelBuffer* target = vxrtc::PlatformPixelBuffer::Create(vxrtc::kPixelFormatBGRA, kWidth, kHeight);
  for (auto _ : state) {
    benchmark::DoNotOptimize(zorvik::ConvertWebcamFrameInto(V4L2_PIX_FMT_YUYV, frame.data(), frame.size(), kWidth,
                                                            kHeight, kWidth * 2, target));
  }
  target->Release();
}
BENCHMARK(BM_YuyvToBgra)->Unit(benchmark::kMicrosecond);

// The compositor's picture-in-picture: a 320x240 area in the top right.
void BM_DrawWcam(benchmark::State& state) {
  const std::vector<uint8_t> frame = YuyvFrame();
  vxrtc::PlatformPixelBuffer* picture = zorvik::ConvertWebcamFrame(V4L2_PIX_FMT_YUYV, frame.data(), frame.size(),
                                                                   kWidth, kHeight, kWidth * 2);
  vxrtc::PlatformPixelBuffer* target = vxrtc::PlatformPixelBuffer::Create(vxrtc::kPixelFormatBGRA, kWidth, kHeight);
  for (auto _ : state) benchmark::DoNotOptimize(zorvik::DrawFittedPicture(picture, target, 940, 20, 320, 240));
  target->Release();
  picture->Release();
}
BENCHMARK(BM_DrawWcam)->Unit(benchmark::kMicrosecond);

double RunSeconds(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  const int rc = std::system(command.c_str());
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return rc == 0 ? s : -1;
}

void BM_FfmpegYuyvToBgra(benchmark::State& state) {
  char dir[] = "/tmp/webcam_benchXXXXXX";
  if (!mkdtemp(dir)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string frames = std::string(dir) + "/frames.yuyv";
  const std::vector<uint8_t> frame = YuyvFrame();
  FILE* out = std::fopen(frames.c_str(), "wb");
  for (int i = 0; out && i < kFfmpegFrames; ++i) std::fwrite(frame.data(), 1, frame.size(), out);
  if (out) std::fclose(out);
  const std::string input = "ffmpeg -v error -nostdin -threads 1 -f rawvideo -pix_fmt yuyv422 -s 1280x720 -i " + frames;
  for (auto _ : state) {
    const double converted = RunSeconds(input + " -threads 1 -pix_fmt bgra -f null -");
    const double plain = RunSeconds(input + " -threads 1 -pix_fmt yuyv422 -f null -");
    if (converted < 0 || plain < 0) {
      state.SkipWithError("ffmpeg failed");
      break;
    }
    state.SetIterationTime(std::max(0.0, converted - plain) / kFfmpegFrames);
  }
  unlink(frames.c_str());
  rmdir(dir);
}
BENCHMARK(BM_FfmpegYuyvToBgra)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3);

}  // namespace
