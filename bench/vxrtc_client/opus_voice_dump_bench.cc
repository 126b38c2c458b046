// Opus through the device layer's binding: one 10 ms stereo frame as the
// capturer encodes it (16 kbit/s) and as the voice dump does (256 kbit/s),
// and packing a full two-minute, three-stream voice dump. The program sits
// beside VXOpus.so, as the device library does.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "vxrtc_client/audio/echo_dump.h"
#include "vxrtc_client/audio/opus_module.h"

namespace {

using vxrtc_client::EchoDump;
using vxrtc_client::OpusEncoderPtr;
using vxrtc_client::OpusModule;

constexpr int kRate = 48000;
constexpr int kDumpSeconds = 120;

// Stereo test signal: two tones and some noise, so the coder has work to
// do in every band; the right channel is a quieter copy, as from a room.
std::vector<int16_t> Signal(size_t frames) {
  std::vector<int16_t> pcm(frames * 2);
  uint32_t noise = 12345;
  for (size_t i = 0; i < frames; ++i) {
    noise ^= noise << 13;
    noise ^= noise >> 17;
    noise ^= noise << 5;
    const double t = static_cast<double>(i) / kRate;
    const double value = 6000.0 * std::sin(2 * M_PI * 440 * t) +
                         3000.0 * std::sin(2 * M_PI * 3100 * t) +
                         static_cast<double>(static_cast<int32_t>(noise % 4001) - 2000);
    pcm[2 * i] = static_cast<int16_t>(value);
    pcm[2 * i + 1] = static_cast<int16_t>(0.8 * value);
  }
  return pcm;
}

void BM_EncodeStereoFrame(benchmark::State& state) {
  OpusModule module("BM_EncodeStereoFrame");
  OpusEncoderPtr encoder(module.CreateEncoder());
  if (!encoder || encoder->Init(kRate, 2, false, false) != 480 ||
      encoder->SetBitrate(static_cast<int32_t>(state.range(0))) != 0) {
    state.SkipWithError("no encoder: VXOpus.so must sit beside the program");
    return;
  }
  const std::vector<int16_t> pcm = Signal(kRate);  // 1 s, cycled
  uint8_t packet[1275];
  uint8_t level = 0;
  size_t frame = 0;
  int64_t bytes = 0;
  for (auto _ : state) {
    const int length = encoder->Encode(pcm.data() + frame * 960, packet, sizeof packet, &level);
    benchmark::DoNotOptimize(length);
    bytes += length;
    frame = (frame + 1) % 100;
  }
  state.counters["bytes_per_frame"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_EncodeStereoFrame)
    ->ArgName("bitrate")
    ->Arg(16000)
    ->Arg(256000)
    ->Unit(benchmark::kMicrosecond);

void Give(void* out, const std::vector<int16_t>& pcm) {
  if (out) memcpy(out, pcm.data(), pcm.size() * sizeof(int16_t));
}

void BM_PackFullVoiceDump(benchmark::State& state) {
  EchoDump dump;
  if (!dump.has_encoder() || dump.buffer_count() != 1) {
    state.SkipWithError("no encoder: VXOpus.so must sit beside the program");
    return;
  }
  const std::vector<int16_t> pcm = Signal(static_cast<size_t>(kRate) * kDumpSeconds);
  const int bytes = static_cast<int>(pcm.size() * sizeof(int16_t));
  IEchoDumpBuffer* buffer = dump.buffer(0);
  Give(buffer->GetFarEnd(bytes), pcm);
  Give(buffer->GetNearEnd(bytes), pcm);
  Give(buffer->GetResult(bytes), pcm);
  buffer->GetDelay(244);
  int size = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(dump.EncodeStreams(size));
  }
  state.counters["packets"] = 3.0 * kDumpSeconds * 100;
  state.counters["blob_bytes"] = size;
  // Seconds of audio packed per second of wall time.
  state.counters["x_realtime"] = benchmark::Counter(
      static_cast<double>(kDumpSeconds) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PackFullVoiceDump)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
