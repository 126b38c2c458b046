// Drives the audio hub for the checks against numpy, the sound server and
// the AAC tools. Runs beside a pass-through Aurivox.so; results are printed
// as "probe: " lines.
//
//   mix IN OUT              IN: pairs of s16 samples; OUT: their mixes
//   probe OUT               the probe's 64 frames over a silent speaker,
//                           then the 64 of a restart
//   render SECONDS OUT      two speakers (440, 880 Hz) as a renderer pulls
//                           them every 10 ms
//   loopback SECONDS OUT    loopback mixing on (twice), silent microphone
//                           frames every 10 ms; OUT: the processed capture
//   idle SECONDS            loopback mixing on, nobody pulls
//   start                   loopback mixing on, timed
//   volume SOURCE SINK      microphone and speaker listeners, driven by
//                           "ready" lines on standard output
//   mic SOURCE              the microphone listener alone
//   record SECONDS OUT      the recorder on source 1, a 1 kHz microphone
//   teardown                a hub with loopback mixing, destroyed
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/vxrtc_client/aurivox_double.h"
#include "vx_utility/logging.h"
#include "vxrtc_client/audio/audio_mixer_recorder.h"
#include "vxrtc_client/audio/audio_mixing.h"
#include "vxrtc_client/audio/audio_processing.h"
#include "vxrtc_client/audio/duetto.h"
#include "vxrtc_client/audio/loopback_capturer.h"
#include "vxrtc_client/platform/pulse/audio_devices.h"
#include "vxrtc_client/tests/hub_test_support.h"
#include "vxrtc_client/tests/probe_files.h"

namespace {

using namespace vxrtc_client;
using testing::FakeSpeaker;
using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool WriteFile(const char* path, const std::vector<uint8_t>& bytes) {
  return testing::WriteFile(path, reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

int Mix(const char* in, const char* out) {
  std::vector<char> pairs;
  if (!testing::ReadFile(in, &pairs)) return 2;
  std::vector<uint8_t> result;
  for (size_t i = 0; i + 4 <= pairs.size(); i += 4) {
    int16_t a, b;
    memcpy(&a, pairs.data() + i, 2);
    memcpy(&b, pairs.data() + i + 2, 2);
    const int16_t m = MixSamples(a, b);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&m);
    result.insert(result.end(), bytes, bytes + 2);
  }
  return WriteFile(out, result) ? 0 : 2;
}

// Takes n frames from the render queue as they come.
bool Collect(AudioProcessing* hub, size_t n, std::vector<uint8_t>* out) {
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  std::vector<uint8_t> frame(kFrameBytes);
  size_t taken = 0;
  while (taken < n) {
    size_t size = kFrameBytes;
    if (hub->getProcessedRenderFrame(frame.data(), size)) {
      out->insert(out->end(), frame.begin(), frame.end());
      ++taken;
    } else if (Clock::now() > deadline) {
      return false;
    } else {
      SelectSleep(1000);
    }
  }
  return true;
}

int Probe(const char* out) {
  AudioProcessing hub(nullptr);
  FakeSpeaker silent(FakeSpeaker::kConstant, 0);
  std::vector<uint8_t> frames;
  hub.AddRequest(&silent);
  if (!Collect(&hub, 64, &frames)) return 1;
  // Without speakers no frame is made: what comes after the restart starts
  // the probe.
  hub.RemoveRequest(&silent);
  std::vector<uint8_t> frame(kFrameBytes);
  size_t size = kFrameBytes;
  while (hub.getProcessedRenderFrame(frame.data(), size)) size = kFrameBytes;
  printf("probe: playing after first run %d\n", ProcessDuetto().IsPlaying() ? 1 : 0);
  hub.playDuetto();
  hub.AddRequest(&silent);
  if (!Collect(&hub, 64, &frames)) return 1;
  hub.RemoveRequest(&silent);
  printf("probe: frames %zu realtime %d\n", frames.size() / kFrameBytes, hub.render_thread_realtime() ? 1 : 0);
  return WriteFile(out, frames) ? 0 : 2;
}

int Render(double seconds, const char* out) {
  testing::SilenceProbe();
  AudioProcessing hub(nullptr);
  FakeSpeaker a(FakeSpeaker::kTone, 440), b(FakeSpeaker::kTone, 880);
  hub.AddRequest(&a);
  hub.AddRequest(&b);
  std::vector<uint8_t> played;
  std::vector<uint8_t> frame(kFrameBytes);
  const auto start = Clock::now();
  auto next = start;
  size_t pulls = 0;
  while (MsSince(start) < seconds * 1000) {
    size_t size = kFrameBytes;
    if (hub.getRenderFrame(frame.data(), size)) played.insert(played.end(), frame.begin(), frame.end());
    ++pulls;
    next += std::chrono::milliseconds(10);
    std::this_thread::sleep_until(next);
  }
  const double elapsed = MsSince(start);
  const uint64_t mixed = hub.mixed_frames();
  hub.RemoveRequest(&a);
  hub.RemoveRequest(&b);
  printf("probe: mixed %llu elapsed_ms %.0f pulls %zu played %zu realtime %d\n", static_cast<unsigned long long>(mixed),
         elapsed, pulls, played.size() / kFrameBytes, hub.render_thread_realtime() ? 1 : 0);
  return WriteFile(out, played) ? 0 : 2;
}

int Loopback(double seconds, const char* out) {
  vxrtc_client_testing::AurivoxDouble aurivox;
  AudioProcessing hub(nullptr);
  hub.EnableLoopbackMixing(true);
  AVFoundationAudioLoopBackCapturer* first = hub.loopback_capturer();
  hub.EnableLoopbackMixing(true);
  printf("probe: instances %d capturer %s same %d\n", aurivox.counts().made, first ? "running" : "none",
         first == hub.loopback_capturer() ? 1 : 0);
  if (!first) return 1;
  std::vector<uint8_t> silence(kFrameBytes, 0), frame(kFrameBytes), captured;
  const auto start = Clock::now();
  auto next = start;
  while (MsSince(start) < seconds * 1000) {
    hub.processCaptureFrame(silence.data(), silence.size(), 0);
    while (hub.getProcessedCapturedFrame(frame.data(), frame.size()))
      captured.insert(captured.end(), frame.begin(), frame.end());
    next += std::chrono::milliseconds(10);
    std::this_thread::sleep_until(next);
  }
  printf("probe: captured %zu\n", captured.size() / kFrameBytes);
  return WriteFile(out, captured) ? 0 : 2;
}

int Idle(double seconds) {
  AudioProcessing hub(nullptr);
  hub.EnableLoopbackMixing(true);
  AVFoundationAudioLoopBackCapturer* capturer = hub.loopback_capturer();
  if (!capturer) {
    printf("probe: capturer none\n");
    return 1;
  }
  size_t most = 0, samples = 0;
  const auto start = Clock::now();
  while (MsSince(start) < seconds * 1000) {
    most = std::max(most, capturer->buffered());
    ++samples;
    SelectSleep(5000);
  }
  printf("probe: most %zu samples %zu\n", most, samples);
  return 0;
}

int Start() {
  AudioProcessing hub(nullptr);
  const auto start = Clock::now();
  hub.EnableLoopbackMixing(true);
  printf("probe: capturer %s elapsed_ms %.0f\n", hub.loopback_capturer() ? "running" : "none", MsSince(start));
  return 0;
}

bool WaitForLine(const vxrtc_client_testing::AurivoxDouble& aurivox, const std::string& line, double* ms) {
  const auto start = Clock::now();
  while (aurivox.Calls().find(line + "\n") == std::string::npos) {
    if (MsSince(start) > 30000) return false;  // a hang guard; the delay is the figure
    SelectSleep(2000);
  }
  *ms = MsSince(start);
  return true;
}

// The device table; the ids of the named source and sink.
bool LookUp(const char* source, const char* sink, uint32_t* mic, uint32_t* speaker) {
  std::string error;
  auto devices = PulseAudioDevices::Connect(&error);
  if (!devices) {
    printf("probe: no server %s\n", error.c_str());
    return false;
  }
  std::vector<PulseDevice> table;
  if (!devices->ListDevices(&table)) return false;
  for (const PulseDevice& d : table) {
    printf("probe: device %u %s %s\n", d.id, d.output ? "output" : "input", d.name.c_str());
    if (!d.output && d.name == source) *mic = d.id;
    if (d.output && d.name == sink) *speaker = d.id;
  }
  return true;
}

// The value of the last "input_volume" line, or -1.
int LastInputVolume(const std::string& calls) {
  const size_t at = calls.rfind("input_volume ");
  return at == std::string::npos ? -1 : atoi(calls.c_str() + at + 13);
}

int Mic(const char* source) {
  vxrtc_client_testing::AurivoxDouble aurivox;
  uint32_t mic = 0, speaker = 0;
  if (!LookUp(source, "", &mic, &speaker) || mic == 0) return 1;
  AudioProcessing hub(nullptr);
  hub.addMicListener(mic);
  printf("probe: input_volume %d\n", LastInputVolume(aurivox.Calls()));
  return 0;
}

int Volume(const char* source, const char* sink) {
  vxrtc_client_testing::AurivoxDouble aurivox;
  uint32_t mic = 0, speaker = 0;
  if (!LookUp(source, sink, &mic, &speaker)) return 1;
  AudioProcessing hub(nullptr);
  const std::string id = std::to_string(aurivox.counts().made) + " ";
  hub.addMicListener(mic);
  printf("probe: mic %u speaker %u input %s\n", mic, speaker,
         aurivox.Calls().find(id + "input_volume 75\n") != std::string::npos ? "75" : "other");
  hub.addSpeakerListener(speaker);
  aurivox.Clear();
  double ms = 0;
  printf("probe: ready volume\n");
  fflush(stdout);
  if (!WaitForLine(aurivox, id + "output_volume 25", &ms)) {
    printf("probe: no volume change\n%s", aurivox.Calls().c_str());
    return 1;
  }
  printf("probe: volume seen %.0f\n", ms);
  printf("probe: ready mute\n");
  fflush(stdout);
  if (!WaitForLine(aurivox, id + "output_mute 1", &ms)) {
    printf("probe: no mute change\n%s", aurivox.Calls().c_str());
    return 1;
  }
  printf("probe: mute seen %.0f\n", ms);
  return 0;
}

class FileSink : public vxrtc::AudioMixerRecorderSink {
 public:
  bool OnEncodedData(vxrtc::EncodedAudioFrame* frame) override {
    std::lock_guard<std::mutex> lock(m_lock);
    bytes.insert(bytes.end(), frame->GetFrameBuffer(), frame->GetFrameBuffer() + frame->GetFrameSize());
    stamps.push_back(frame->GetTimestampMs());
    channels = frame->GetNumberOfChannels();
    return true;
  }
  std::mutex m_lock;
  std::vector<uint8_t> bytes;
  std::vector<int64_t> stamps;
  uint32_t channels = 0;
};

int Record(double seconds, const char* out) {
  AudioProcessing hub(nullptr);
  FileSink sink;
  {
    AudioMixerRecorderMac recorder(&hub);
    if (!recorder.Start(vxrtc::kAudioCodecAAC, vxrtc::kMixerSourceMicrophone, &sink)) return 1;
    std::vector<uint8_t> pcm(kFrameBytes), frame(kFrameBytes);
    int16_t* samples = reinterpret_cast<int16_t*>(pcm.data());
    const int frames = static_cast<int>(seconds * 100);
    for (int f = 0; f < frames; ++f) {
      for (size_t i = 0; i < kFrameSamples; ++i) {
        const double t = static_cast<double>(f * static_cast<int>(kFrameSamples) + static_cast<int>(i)) / 48000.0;
        samples[2 * i] = samples[2 * i + 1] = static_cast<int16_t>(16000.0 * std::sin(2 * M_PI * 1000.0 * t));
      }
      hub.processCaptureFrame(pcm.data(), pcm.size(), 0);
      while (hub.getProcessedCapturedFrame(frame.data(), frame.size())) {
      }
    }
    recorder.Flush();
    recorder.Stop();
  }
  std::lock_guard<std::mutex> lock(sink.m_lock);
  printf("probe: frames %zu channels %u first_ms %lld last_ms %lld\n", sink.stamps.size(), sink.channels,
         static_cast<long long>(sink.stamps.empty() ? -1 : sink.stamps.front()),
         static_cast<long long>(sink.stamps.empty() ? -1 : sink.stamps.back()));
  return WriteFile(out, sink.bytes) ? 0 : 2;
}

int Teardown() {
  {
    AudioProcessing hub(nullptr);
    hub.EnableLoopbackMixing(true);
    std::vector<uint8_t> frame(kFrameBytes, 0);
    hub.processCaptureFrame(frame.data(), frame.size(), 0);
  }
  printf("probe: torn down\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  vx_utility::LogMessage::SetLoggingTag("rtc_media");
  vx_utility::LogMessage::LogToDebug(vx_utility::LS_INFO);
  const std::string command = argc > 1 ? argv[1] : "";
  int status = 2;
  if (command == "mix" && argc == 4) {
    status = Mix(argv[2], argv[3]);
  } else if (command == "probe" && argc == 3) {
    status = Probe(argv[2]);
  } else if (command == "render" && argc == 4) {
    status = Render(atof(argv[2]), argv[3]);
  } else if (command == "loopback" && argc == 4) {
    status = Loopback(atof(argv[2]), argv[3]);
  } else if (command == "idle" && argc == 3) {
    status = Idle(atof(argv[2]));
  } else if (command == "start" && argc == 2) {
    status = Start();
  } else if (command == "volume" && argc == 4) {
    status = Volume(argv[2], argv[3]);
  } else if (command == "mic" && argc == 3) {
    status = Mic(argv[2]);
  } else if (command == "record" && argc == 4) {
    status = Record(atof(argv[2]), argv[3]);
  } else if (command == "teardown" && argc == 2) {
    status = Teardown();
  } else {
    fprintf(stderr, "usage: %s mix|probe|render|loopback|idle|start|volume|mic|record|teardown ...\n", argv[0]);
  }
  fflush(stdout);
  return status;
}
