#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "vxrtc/api/pixel_buffer.h"
#include "zorvik/capture/aenc.h"
#include "zorvik/capture/venc.h"

namespace {

class StepClock : public zorvik::IPacingClock {
 public:
  int64_t Now() override { return m_now; }
  void SleepMs(unsigned ms) override { m_now += static_cast<int64_t>(ms) * 10000; }
  int64_t m_now = 10000000;
};

void Discard(void*, zorvik::CTicket* ticket) { ticket->Free(); }

// Real-time settings at the hub's rates; a moving picture so every frame
// costs motion search.
void BM_BgraToH264(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const unsigned kbps = static_cast<unsigned>(state.range(2));
  StepClock clock;
  zorvik::IVEnc* encoder = zorvik::CreateVideoEncoderWithClock(&clock);
  encoder->SetSpew(Discard, nullptr);
  if (!encoder->SetFormat(width, height, kbps, 48, 24, 0, zorvik::kEncModeRealtime)) {
    state.SkipWithError("SetFormat failed");
    return;
  }
  int frame = 0;
  for (auto _ : state) {
    state.PauseTiming();
    vxrtc::PlatformPixelBuffer* buffer = vxrtc::PlatformPixelBuffer::Create(vxrtc::kPixelFormatBGRA, width, height);
    for (int y = 0; y < height; ++y) {
      uint8_t* row = buffer->PlaneData(0) + static_cast<size_t>(y) * buffer->PlaneStride(0);
      for (int x = 0; x < width; ++x) {
        row[x * 4] = static_cast<uint8_t>(x + frame * 4);
        row[x * 4 + 1] = static_cast<uint8_t>(y * 2 + frame);
        row[x * 4 + 2] = static_cast<uint8_t>(((x / 64 + frame / 8) % 2) * 200);
        row[x * 4 + 3] = 255;
      }
    }
    clock.m_now += 416666;
    ++frame;
    state.ResumeTiming();
    if (encoder->FeedMFSample(buffer, nullptr) != 0) buffer->Release();
  }
  encoder->CloseEncoder();
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frame), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BgraToH264)->Args({1920, 1080, 3000})->Args({1280, 720, 1500})->UseRealTime()->Unit(benchmark::kMillisecond);

// One second of 48 kHz stereo in the hub's 10 ms blocks per iteration.
void BM_AacSecondsPerSecond(benchmark::State& state) {
  zorvik::IAEnc* encoder = zorvik::CreateAudioEncoder(16, 48000, 2, 192000);
  zorvik::CTicket pcm(nullptr, 1920);
  int16_t* samples = reinterpret_cast<int16_t*>(pcm.GetBuffer());
  int64_t time = 200000;
  for (auto _ : state) {
    for (int block = 0; block < 100; ++block) {
      for (int i = 0; i < 480; ++i) {
        samples[2 * i] = samples[2 * i + 1] = static_cast<int16_t>(8000 * std::sin(i * 0.13 + block));
      }
      pcm.SetDataSize(1920);
      pcm.m_llTimeStamp = time;
      time += 100000;
      encoder->EncodeOneFrame(&pcm, nullptr);
    }
  }
  encoder->Close();
  state.counters["audio s/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AacSecondsPerSecond)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
