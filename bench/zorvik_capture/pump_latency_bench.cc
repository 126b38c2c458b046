// System sound to speaker through the virtual device's bypass pump, beside
// PulseAudio's module-loopback, on a private sound server: null sinks
// "speaker" (the real output), "reference" and "YornAudioDevice". With the
// bypass on, paplay plays 10-ms blocks at their pace to the virtual device,
// a click now and then. The pump carries the device's sound to "speaker",
// a module-loopback carries the same sound to "reference", and parec on
// each monitor (and on the device's own, where the sound first arrives)
// hears the same clicks; p50 and p99 of every path, from the moment the
// click is written into paplay.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/zorvik_capture/audio_latency_rig.h"
#include "zorvik/capture/yorn_audio_device.h"
#include "zorvik/foundation/kernel_log.h"

namespace {

using namespace audio_latency;

// The pump's path takes most of a second per click: 60 keep the run near a
// minute (its p99 is then the largest).
constexpr int kClicks = 60;
constexpr int kRecordLatencyMs = 10;
// The loopback's target latency, set low (its own default is 200 ms) to
// show what the server's own path achieves.
constexpr int kLoopbackLatencyMs = 20;

// The bypass is switched off however the run ends.
struct Bypass {
  bool on = EnableYornAudBypass(true);
  ~Bypass() {
    if (on) EnableYornAudBypass(false);
  }
};

void BM_SystemSoundToSpeakerLatency(benchmark::State& state) {
  SetLogMode(nullptr, false, false);
  std::string error;
  PrivateSoundServer::Options options;
  options.sinks = {"speaker=Speaker", "reference=Reference", "YornAudioDevice=YornAudioDevice"};
  options.defaultSink = "speaker";
  std::unique_ptr<PrivateSoundServer> server = PrivateSoundServer::Start(options, &error);
  if (!server) {
    state.SkipWithError(error.c_str());
    return;
  }
  Bypass bypass;
  if (!bypass.on) {
    state.SkipWithError("the bypass did not switch on");
    return;
  }
  if (!server->Pactl({"load-module", "module-loopback", "source=YornAudioDevice.monitor", "sink=reference",
                      "latency_msec=" + std::to_string(kLoopbackLatencyMs), "source_dont_move=true",
                      "sink_dont_move=true"})) {
    state.SkipWithError("module-loopback did not load");
    return;
  }
  OnsetDetector pump("pump");
  OnsetDetector loopback("loopback");
  OnsetDetector device("at_device");
  ParecRecorder pumpRecorder("speaker.monitor", kRecordLatencyMs, &pump);
  ParecRecorder loopbackRecorder("reference.monitor", kRecordLatencyMs, &loopback);
  ParecRecorder deviceRecorder("YornAudioDevice.monitor", kRecordLatencyMs, &device);
  PipedTool player({"paplay", "--raw", "--format=s16le", "--rate=48000", "--channels=2",
                    "--latency-msec=" + std::to_string(kRecordLatencyMs), "-d", "YornAudioDevice"},
                   PipedTool::kWriteItsInput);
  if (!player.running()) {
    state.SkipWithError("paplay did not start");
    return;
  }
  PacedWriter writer(player.fd());
  ClickProbe probe(&writer, {&pump, &loopback, &device});
  probe.Run(state);
}
BENCHMARK(BM_SystemSoundToSpeakerLatency)->Iterations(kClicks)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
