// Per-frame costs of the microphone and speaker paths beside libopus alone
// on the same frames: a microphone frame through framing, the hub (with the
// pass-through processing library) and Opus at 16 kbit/s; a 20 ms speaker
// packet decoded and queued, and its two chunks pulled. "realtime_x" is
// audio time handled per second of CPU. Runs beside the pass-through
// Aurivox.so and VXOpus.so, without a sound server.
#include <opus/opus.h>

#include <cstdlib>
#include <vector>

#include <benchmark/benchmark.h>

#include "vxrtc_client/audio/audio_mixing.h"
#include "vxrtc_client/audio/audio_processing.h"
#include "vxrtc_client/audio/audio_speaker.h"
#include "vxrtc_client/audio/microphone_framer.h"
#include "vxrtc_client/audio/opus_module.h"
#include "vxrtc_client/tests/speaker_test_support.h"

namespace {

using namespace vxrtc_client;

constexpr int kBitrate = 16000;

void RealTime(benchmark::State& state, double secondsPerIteration) {
  state.counters["realtime_x"] = benchmark::Counter(static_cast<double>(state.iterations()) * secondsPerIteration,
                                                    benchmark::Counter::kIsRate);
}

// 100 ms of a 1 kHz tone, handed out one 10 ms frame after the other.
class ToneFrames {
 public:
  ToneFrames() : m_pcm(testing::StereoTone(4800, 1000, 0.3)) {}
  const int16_t* Next() {
    const int16_t* frame = m_pcm.data() + m_index * 2 * kFrameSamples;
    m_index = (m_index + 1) % 10;
    return frame;
  }

 private:
  std::vector<int16_t> m_pcm;
  size_t m_index = 0;
};

class NullSink : public vxrtc::AudioCapturerSink {
 public:
  bool OnEncodedData(vxrtc::EncodedAudioFrame* frame) override {
    benchmark::DoNotOptimize(frame->GetFrameBuffer());
    return true;
  }
  bool OnVoiceDump(const uint8_t*, uint32_t) override { return true; }
  void OnEvent(vxrtc::AudioCapturerEventId, void*, void*) override {}
};

void BM_MicrophoneFrame(benchmark::State& state) {
  setenv("PULSE_SERVER", "unix:/nonexistent/vxrtc_client_bench", 1);
  AudioProcessing hub(nullptr);
  if (!hub.has_instance()) return state.SkipWithError("no Aurivox.so beside the program");
  OpusModule module("BM_MicrophoneFrame");
  OpusEncoderPtr encoder(module.CreateEncoder());
  if (!encoder) return state.SkipWithError("no VXOpus.so beside the program");
  MicrophoneFramer framer(&hub, encoder.get());
  framer.SetBitrate(kBitrate);
  NullSink sink;
  ToneFrames tone;
  std::vector<uint8_t> played(kFrameBytes);
  for (auto _ : state) {
    framer.Push(reinterpret_cast<const uint8_t*>(tone.Next()), kFrameBytes, false, &sink);
    // The renderer drains the playout queue, as in a call.
    size_t size = kFrameBytes;
    hub.getRenderFrame(played.data(), size);
  }
  RealTime(state, 0.010);
}
BENCHMARK(BM_MicrophoneFrame);

void BM_LibopusEncode(benchmark::State& state) {
  int error = 0;
  OpusEncoder* encoder = opus_encoder_create(48000, 2, OPUS_APPLICATION_VOIP, &error);
  if (!encoder) return state.SkipWithError("opus_encoder_create failed");
  opus_encoder_ctl(encoder, OPUS_SET_BITRATE(kBitrate));
  ToneFrames tone;
  uint8_t packet[MicrophoneFramer::kMaxPayloadBytes];
  for (auto _ : state) {
    benchmark::DoNotOptimize(opus_encode(encoder, tone.Next(), static_cast<int>(kFrameSamples), packet,
                                         static_cast<opus_int32>(sizeof(packet))));
  }
  opus_encoder_destroy(encoder);
  RealTime(state, 0.010);
}
BENCHMARK(BM_LibopusEncode);

std::vector<std::vector<uint8_t>> SpeakerPackets() {
  testing::TonePackets packets(440, kBitrate);
  std::vector<std::vector<uint8_t>> out;
  for (int i = 0; i < 50; ++i) out.push_back(packets.Next(960));
  return out;
}

void BM_SpeakerPacket(benchmark::State& state) {
  const std::vector<std::vector<uint8_t>> packets = SpeakerPackets();
  AVFoundationAudioSpeaker speaker(nullptr, nullptr, nullptr);
  if (!speaker.has_decoder()) return state.SkipWithError("no VXOpus.so beside the program");
  std::vector<uint8_t> chunk(AVFoundationAudioSpeaker::kChunkBytes);
  size_t index = 0;
  for (auto _ : state) {
    testing::PacketFrame frame(packets[index]);
    index = (index + 1) % packets.size();
    speaker.OnEncodedData(&frame);
    for (int i = 0; i < 2; ++i) {
      size_t size = chunk.size();
      int32_t stream = 0;
      speaker.OnRequestData(chunk.data(), size, stream);
    }
  }
  RealTime(state, 0.020);
}
BENCHMARK(BM_SpeakerPacket);

void BM_LibopusDecode(benchmark::State& state) {
  const std::vector<std::vector<uint8_t>> packets = SpeakerPackets();
  int error = 0;
  OpusDecoder* decoder = opus_decoder_create(48000, 2, &error);
  if (!decoder) return state.SkipWithError("opus_decoder_create failed");
  std::vector<int16_t> pcm(960 * 2);
  size_t index = 0;
  for (auto _ : state) {
    const std::vector<uint8_t>& packet = packets[index];
    index = (index + 1) % packets.size();
    benchmark::DoNotOptimize(
        opus_decode(decoder, packet.data(), static_cast<opus_int32>(packet.size()), pcm.data(), 960, 0));
  }
  opus_decoder_destroy(decoder);
  RealTime(state, 0.020);
}
BENCHMARK(BM_LibopusDecode);

}  // namespace
