// The audio hub's real-time costs beside the pass-through processing
// library's own: one microphone frame through processCaptureFrame with
// loopback mixing off and on, and one render-mix cycle over 2 and 8
// speakers. "realtime_x" is audio time handled per second of CPU: how many
// times faster than real time. The program sits beside the pass-through
// Aurivox.so and runs without a sound server.
#include <dlfcn.h>
#include <libgen.h>
#include <unistd.h>

#include <cstdlib>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "aurivox/api/IAudioAutoVolumeAdjuster.h"
#include "vxrtc_client/audio/audio_mixing.h"
#include "vxrtc_client/audio/audio_processing.h"
#include "vxrtc_client/audio/duetto.h"
#include "vxrtc_client/tests/hub_test_support.h"

namespace {

using vxrtc_client::AudioProcessing;
using vxrtc_client::kFrameBytes;
using vxrtc_client::testing::FakeSpeaker;

void RealTime(benchmark::State& state) {
  // 10 ms of audio per iteration.
  state.counters["realtime_x"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 0.010, benchmark::Counter::kIsRate);
}

std::vector<uint8_t> Microphone() {
  std::vector<uint8_t> pcm(kFrameBytes);
  int16_t* samples = reinterpret_cast<int16_t*>(pcm.data());
  for (size_t i = 0; i < kFrameBytes / 2; ++i) samples[i] = static_cast<int16_t>((i * 7919) % 20000 - 10000);
  return pcm;
}

void BM_PassThroughDoubleProcessData(benchmark::State& state) {
  std::vector<char> self(4096, 0);
  if (readlink("/proc/self/exe", self.data(), self.size() - 1) <= 0) return state.SkipWithError("no own path");
  const std::string path = std::string(dirname(self.data())) + "/Aurivox.so";
  void* library = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!library) return state.SkipWithError("no Aurivox.so beside the program");
  auto create = reinterpret_cast<GetAurivoxInstanceFunction>(dlsym(library, "fnGetAurivoxInstance"));
  auto destroy = reinterpret_cast<DeleteAurivoxInstanceFunction>(dlsym(library, "fnDeleteAurivoxInstance"));
  IAudioAutoVolumeAdjuster* instance = create();
  std::vector<uint8_t> capture = Microphone(), render(kFrameBytes, 0), out(2 * kFrameBytes);
  for (auto _ : state) {
    benchmark::DoNotOptimize(instance->process_data(capture.data(), render.data(), out.data(), kFrameBytes));
  }
  destroy(instance);
  dlclose(library);
  RealTime(state);
}
BENCHMARK(BM_PassThroughDoubleProcessData);

void BM_ProcessCaptureFrame(benchmark::State& state) {
  setenv("PULSE_SERVER", "unix:/nonexistent/vxrtc_client_bench", 1);
  AudioProcessing hub(nullptr);
  if (!hub.has_instance()) return state.SkipWithError("no Aurivox.so beside the program");
  // Loopback mixing on without a sound server: both instances and the
  // mixing run, the computer's sound is silence.
  if (state.range(0)) hub.EnableLoopbackMixing(true);
  std::vector<uint8_t> pcm = Microphone(), out(kFrameBytes), played(kFrameBytes);
  for (auto _ : state) {
    hub.processCaptureFrame(pcm.data(), pcm.size(), 0);
    hub.getProcessedCapturedFrame(out.data(), out.size());
    // The renderer drains the playout queue, as in a call.
    size_t size = kFrameBytes;
    hub.getRenderFrame(played.data(), size);
  }
  RealTime(state);
}
BENCHMARK(BM_ProcessCaptureFrame)->ArgName("loopback")->Arg(0)->Arg(1);

void BM_RenderMixCycle(benchmark::State& state) {
  std::vector<std::unique_ptr<FakeSpeaker>> speakers;
  std::list<vxrtc_client::IAudioSpeakerRequest*> requests;
  for (int i = 0; i < state.range(0); ++i) {
    // Constant samples: the cycle, not the fake, is what is measured.
    speakers.emplace_back(new FakeSpeaker(FakeSpeaker::kConstant, 1000.0 * (i + 1)));
    requests.push_back(speakers.back().get());
  }
  std::vector<uint8_t> mix(kFrameBytes);
  for (auto _ : state) {
    std::fill(mix.begin(), mix.end(), 0);
    benchmark::DoNotOptimize(AudioProcessing::MixSpeakers(requests, mix.data()));
    benchmark::ClobberMemory();
  }
  RealTime(state);
}
BENCHMARK(BM_RenderMixCycle)->ArgName("speakers")->Arg(2)->Arg(8);

}  // namespace
