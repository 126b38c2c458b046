// The device layer's H.264 encoder and decoder beside ffmpeg's command line
// on the same pictures, timed in the same run, and the cost of one centred
// crop. "frames_per_s" counts pictures per second of wall time; ffmpeg's
// figure includes starting the program once per ten passes over its input.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "vxrtc_client/tests/video_test_support.h"
#include "vxrtc_client/video/h264_decoder.h"
#include "vxrtc_client/video/h264_encoder.h"
#include "vxrtc_client/video/video_frame.h"

namespace {

using vxrtc_client::testing::EncodedCollector;
using vxrtc_client::testing::EncodePicture;
using vxrtc_client::testing::H264Settings;
using vxrtc_client::testing::TestPattern;

constexpr int kPictures = 60;
// ffmpeg reads its input this many times per run, so starting the program
// weighs less in its figure.
constexpr int kFfmpegLoops = 10;

std::string ScratchPath(const std::string& name) {
  return "/tmp/vxrtc_client_video_bench_" + std::to_string(::getpid()) + "_" + name;
}

std::vector<vxrtc::PlatformPixelBuffer*> Pictures(int width, int height) {
  std::vector<vxrtc::PlatformPixelBuffer*> pictures;
  TestPattern pattern(width, height, kPictures);
  while (vxrtc::PlatformPixelBuffer* picture = pattern.Next()) pictures.push_back(picture);
  return pictures;
}

void FramesPerSecond(benchmark::State& state, int64_t frames) {
  state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

// Wall time of a command, as this iteration's time.
void TimeCommand(benchmark::State& state, const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  if (status != 0) state.SkipWithError("ffmpeg failed");
}

void BM_Encode(benchmark::State& state) {
  const int height = static_cast<int>(state.range(0));
  const int width = height * 16 / 9;
  std::vector<vxrtc::PlatformPixelBuffer*> pictures = Pictures(width, height);
  vxrtc_client::AVFoundationVideoEncoder encoder(nullptr, false);
  EncodedCollector collector;
  encoder.RegisterEncodeCompleteCallback(&collector);
  const vxrtc::VideoCodec codec = H264Settings(width, height, 30, height >= 720 ? 1500 : 800);
  encoder.InitEncode(&codec, 2, 1200);
  int64_t frames = 0;
  uint32_t timestamp = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (vxrtc::PlatformPixelBuffer* picture : pictures) EncodePicture(&encoder, picture, timestamp += 3000);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    frames += static_cast<int64_t>(pictures.size());
    collector.images.clear();
  }
  FramesPerSecond(state, frames);
  for (vxrtc::PlatformPixelBuffer* picture : pictures) picture->Release();
}
BENCHMARK(BM_Encode)->Arg(360)->Arg(720)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FfmpegEncode(benchmark::State& state) {
  const int height = static_cast<int>(state.range(0));
  const std::string size = std::to_string(height * 16 / 9) + "x" + std::to_string(height);
  const std::string raw = ScratchPath(size + ".yuv");
  std::system(("ffmpeg -v error -f lavfi -i testsrc2=size=" + size + ":rate=30 -frames:v " +
               std::to_string(kPictures) + " -f rawvideo -pix_fmt yuv420p -y " + raw).c_str());
  const std::string command = "ffmpeg -v error -f rawvideo -pix_fmt yuv420p -s " + size + " -r 30 -stream_loop " +
                              std::to_string(kFfmpegLoops - 1) + " -i " + raw +
                              " -c:v libx264 -preset veryfast -tune zerolatency -bf 0 -b:v " +
                              (height >= 720 ? "1536k" : "819k") + " -f null -";
  int64_t frames = 0;
  for (auto _ : state) {
    TimeCommand(state, command);
    frames += kPictures * kFfmpegLoops;
  }
  FramesPerSecond(state, frames);
  std::remove(raw.c_str());
}
BENCHMARK(BM_FfmpegEncode)->Arg(360)->Arg(720)->UseManualTime()->Unit(benchmark::kMillisecond);

// One stream of the device layer's encoder, decoded whole per iteration.
std::vector<std::vector<uint8_t>> EncodedStream(int width, int height) {
  std::vector<vxrtc::PlatformPixelBuffer*> pictures = Pictures(width, height);
  vxrtc_client::AVFoundationVideoEncoder encoder(nullptr, false);
  EncodedCollector collector;
  encoder.RegisterEncodeCompleteCallback(&collector);
  const vxrtc::VideoCodec codec = H264Settings(width, height, 30, 800);
  encoder.InitEncode(&codec, 2, 1200);
  uint32_t timestamp = 0;
  for (vxrtc::PlatformPixelBuffer* picture : pictures) {
    EncodePicture(&encoder, picture, timestamp += 3000);
    picture->Release();
  }
  std::vector<std::vector<uint8_t>> stream;
  for (const auto& image : collector.images) stream.push_back(image.bytes);
  return stream;
}

class CountingCallback : public vxrtc::VideoDecoder::DecodedImageCallback {
 public:
  int32_t Decoded(vxrtc::VideoFrame* frame) override { return Decoded(frame, 0); }
  int32_t Decoded(vxrtc::VideoFrame*, int64_t) override {
    ++count;
    return 0;
  }
  int32_t ReceivedDecodedReferenceFrame(uint64_t) override { return 0; }
  int32_t ReceivedDecodedFrame(uint64_t) override { return 0; }
  int64_t count = 0;
};

void BM_Decode(benchmark::State& state) {
  std::vector<std::vector<uint8_t>> stream = EncodedStream(640, 360);
  vxrtc_client::AVFoundationVideoDecoder decoder(nullptr);
  CountingCallback callback;
  vxrtc::VideoCodec codec;
  codec.codecType = vxrtc::kVideoCodecH264;
  decoder.InitDecode(&codec, 1);
  decoder.RegisterDecodeCompleteCallback(&callback);
  vxrtc::CodecSpecificInfo info;
  info.codecType = vxrtc::kVideoCodecH264;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (std::vector<uint8_t>& unit : stream) {
      vxrtc::EncodedImage image;
      image._buffer = unit.data();
      image._length = unit.size();
      image._size = unit.size();
      decoder.Decode(&image, false, nullptr, &info, 0);
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  FramesPerSecond(state, callback.count);
}
BENCHMARK(BM_Decode)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FfmpegDecode(benchmark::State& state) {
  const std::string path = ScratchPath("stream.h264");
  FILE* file = std::fopen(path.c_str(), "wb");
  for (const std::vector<uint8_t>& unit : EncodedStream(640, 360)) std::fwrite(unit.data(), 1, unit.size(), file);
  std::fclose(file);
  // One decoding thread, as the device layer's decoder.
  const std::string command = "ffmpeg -v error -threads 1 -stream_loop " + std::to_string(kFfmpegLoops - 1) + " -i " + path + " -f null -";
  int64_t frames = 0;
  for (auto _ : state) {
    TimeCommand(state, command);
    frames += kPictures * kFfmpegLoops;
  }
  FramesPerSecond(state, frames);
  std::remove(path.c_str());
}
BENCHMARK(BM_FfmpegDecode)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Crop640x480To640x360(benchmark::State& state) {
  vxrtc::PlatformPixelBuffer* picture = vxrtc::PlatformPixelBuffer::Create(vxrtc::kPixelFormatI420, 640, 480);
  for (auto _ : state) {
    vxrtc_client::AVFoundationVideoFrame frame(picture, 640, 360);
    benchmark::DoNotOptimize(frame.DataY());
  }
  picture->Release();
}
BENCHMARK(BM_Crop640x480To640x360)->Unit(benchmark::kMicrosecond);

}  // namespace
