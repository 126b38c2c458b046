// Drives the microphone capturer, the speakers and the renderer against a
// private sound server for the Python checks. Runs beside a pass-through
// Aurivox.so; results are printed as "probe: " lines, figures as
// "figure: " lines.
//
//   mic SOURCE SECONDS OUT [mute]  captures; OUT: the Opus packets, each
//                                  behind its 16-bit length
//   loss SOURCE                    device loss, driven by lines on stdin:
//                                  "other", "gone", "back"
//   play SINK_ID                   a speaker fed 440 Hz into the renderer,
//                                  driven by lines on stdin: "mute",
//                                  "unmute", "configure ID", "quit"
//   background SINK_ID KIND        the background sound, played until stdin
//                                  closes
//   switch SINK_ID                 background 1 then 2
//   noserver                       capturer start and renderer configure
//   cycles SOURCE COUNT            create/start/stop/release cycles
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/vxrtc_client/aurivox_double.h"
#include "vx_utility/logging.h"
#include "vxrtc_client/audio/audio_processing.h"
#include "vxrtc_client/audio/audio_renderer.h"
#include "vxrtc_client/audio/audio_speaker.h"
#include "vxrtc_client/audio/microphone_capturer.h"
#include "vxrtc_client/tests/hub_test_support.h"
#include "vxrtc_client/tests/line_sink.h"
#include "vxrtc_client/tests/probe_files.h"
#include "vxrtc_client/tests/speaker_test_support.h"

namespace {

using namespace vxrtc_client;
using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Polls until done() holds; false after the hang guard.
template <typename Done>
bool Eventually(Done done, int seconds = 10) {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class EventSink : public RTCEventSink {
 public:
  bool OnNotify(RTCEvent, void*) override { return false; }
};

class RecordingSink : public vxrtc::AudioCapturerSink {
 public:
  explicit RecordingSink(AVFoundationAudioCapturer** capturer = nullptr) : m_capturer(capturer) {}
  bool OnEncodedData(vxrtc::EncodedAudioFrame* frame) override {
    std::lock_guard<std::mutex> lock(m_lock);
    packets.emplace_back(frame->GetFrameBuffer(), frame->GetFrameBuffer() + frame->GetFrameSize());
    stamps.push_back(frame->GetTimestampMs());
    if (stamps.size() == 1) first = Clock::now();
    if (m_capturer && *m_capturer && (*m_capturer)->buffers() <= 1) ++fromFirstBuffer;
    frames.fetch_add(1);
    return true;
  }
  bool OnVoiceDump(const uint8_t*, uint32_t) override { return true; }
  void OnEvent(vxrtc::AudioCapturerEventId id, void* a, void* b) override {
    if (id == vxrtc::AUDIO_CAPTURE_ERR_DEVICELOST && !a && !b) lost.fetch_add(1);
    events.fetch_add(1);
  }

  std::mutex m_lock;
  std::vector<std::vector<uint8_t>> packets;
  std::vector<int64_t> stamps;
  int fromFirstBuffer = 0;
  Clock::time_point first;
  std::atomic<int> frames{0};
  std::atomic<int> lost{0};
  std::atomic<int> events{0};

 private:
  AVFoundationAudioCapturer** m_capturer;
};

void PrintStampFigures(const std::vector<int64_t>& stamps) {
  if (stamps.size() < 2) return;
  int64_t least = INT64_MAX, most = 0;
  for (size_t i = 1; i < stamps.size(); ++i) {
    least = std::min(least, stamps[i] - stamps[i - 1]);
    most = std::max(most, stamps[i] - stamps[i - 1]);
  }
  const double span = static_cast<double>(stamps.back() - stamps.front());
  printf("figure: timestamp step min %lld max %lld mean %.2f ms, %.1f frames/s\n", static_cast<long long>(least),
         static_cast<long long>(most), span / (stamps.size() - 1), (stamps.size() - 1) * 1000.0 / span);
}

int Mic(const char* source, double seconds, const char* out, bool mute) {
  vxrtc_client_testing::AurivoxDouble aurivox;
  EventSink events;
  AudioProcessing hub(nullptr);
  AVFoundationAudioCapturer* capturer = nullptr;
  RecordingSink sink(&capturer);
  AVFoundationAudioCapturer mic(&events, &hub);
  capturer = &mic;
  mic.SetSink(&sink);
  mic.SetMicrophoneMute(mute);
  mic.Configure(source, vxrtc::kAudioCodecOpus);
  const long processedBefore = aurivox.counts().processed;
  if (!mic.Start()) {
    printf("probe: start failed\n");
    return 1;
  }
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(seconds * 1000)));
  const int64_t buffers = mic.buffers();
  mic.Stop();
  const double elapsed = MsSince(start);
  const long processed = aurivox.counts().processed - processedBefore;
  std::lock_guard<std::mutex> lock(sink.m_lock);
  printf("probe: frames %zu processed %ld first_buffer_frames %d device %u buffers %lld\n", sink.packets.size(),
         processed, sink.fromFirstBuffer, mic.device_id(), static_cast<long long>(buffers));
  printf("figure: %.1f frames/s over %.0f ms of capture\n", sink.packets.size() * 1000.0 / elapsed, elapsed);
  PrintStampFigures(sink.stamps);
  if (!sink.stamps.empty())
    printf("figure: first frame %.1f ms after Start returned\n",
           std::chrono::duration<double, std::milli>(sink.first - start).count());
  std::vector<char> bytes;
  for (const std::vector<uint8_t>& packet : sink.packets) {
    const uint16_t n = static_cast<uint16_t>(packet.size());
    bytes.push_back(static_cast<char>(n & 0xFF));
    bytes.push_back(static_cast<char>(n >> 8));
    bytes.insert(bytes.end(), packet.begin(), packet.end());
  }
  return testing::WriteFile(out, bytes.data(), bytes.size()) ? 0 : 2;
}

std::string ReadCommand() {
  std::string line;
  if (!std::getline(std::cin, line)) return std::string();
  return line;
}

int Loss(const char* source) {
  vxrtc_client_testing::AurivoxDouble aurivox;
  testing::LineSink lines;
  EventSink events;
  AudioProcessing hub(nullptr);
  RecordingSink sink;
  AVFoundationAudioCapturer mic(&events, &hub);
  mic.SetSink(&sink);
  mic.Configure(source, vxrtc::kAudioCodecOpus);
  if (!mic.Start() || !Eventually([&] { return sink.frames.load() > 5; })) {
    printf("probe: no frames\n");
    return 1;
  }
  printf("probe: ready device %u\n", mic.device_id());
  fflush(stdout);
  for (std::string command = ReadCommand(); !command.empty(); command = ReadCommand()) {
    if (command == "other") {
      // Another source was loaded and unloaded: the capture goes on.
      const bool logged = Eventually([&] { return lines.Count("lost device id is not matched") > 0; }, 5);
      const int before = sink.frames.load();
      const bool flowing = Eventually([&] { return sink.frames.load() > before + 5; });
      printf("probe: other not_matched %d flowing %d lost %d\n", logged ? lines.Count("not matched") : 0,
             flowing ? 1 : 0, sink.lost.load());
    } else if (command == "gone") {
      const auto start = Clock::now();
      const bool lost = Eventually([&] { return sink.lost.load() > 0; }, 5);
      printf("figure: device loss reported %.1f ms after the unload returned\n", MsSince(start));
      // Anything further would come from the same notification.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      printf("probe: gone lost %d running %d device %u name '%s'\n", lost ? sink.lost.load() : 0,
             mic.running() ? 1 : 0, mic.device_id(), mic.name().c_str());
    } else if (command == "back") {
      mic.Configure(source, vxrtc::kAudioCodecOpus);
      const int before = sink.frames.load();
      const bool flowing = Eventually([&] { return sink.frames.load() > before + 5; });
      printf("probe: back flowing %d lost %d device %u\n", flowing ? 1 : 0, sink.lost.load(), mic.device_id());
    }
    fflush(stdout);
  }
  mic.Stop();
  return 0;
}

// Feeds a speaker 20 ms packets of a tone at the pace of a live stream,
// 100 ms ahead: a feeder further ahead would stand as backlog, which the
// speaker drops.
class Feeder {
 public:
  Feeder(AVFoundationAudioSpeaker* speaker, double hz) : m_speaker(speaker), m_packets(hz) {
    m_thread = std::thread([this] {
      auto due = std::chrono::steady_clock::now() - std::chrono::milliseconds(100);
      while (!m_stop.load()) {
        std::this_thread::sleep_until(due);
        due += std::chrono::milliseconds(20);
        testing::PacketFrame frame(m_packets.Next(960));
        m_speaker->OnEncodedData(&frame);
        m_sent.fetch_add(1);
      }
    });
  }
  ~Feeder() { Stop(); }
  void Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }
  int sent() const { return m_sent.load(); }

 private:
  AVFoundationAudioSpeaker* m_speaker;
  testing::TonePackets m_packets;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_sent{0};
  std::thread m_thread;
};

class StatusListener : public IRenderStatusListener {
 public:
  void StatusChanged(RenderStatus status) override {
    printf("probe: status %d\n", static_cast<int>(status));
    fflush(stdout);
  }
};

int Play(uint32_t sinkId) {
  testing::SilenceProbe();
  AudioProcessing hub(nullptr);
  StatusListener listener;
  AVFoundationAudioRenderer renderer(&hub);
  renderer.SetStatusListener(&listener);
  renderer.Configure(sinkId);
  renderer.addDefaultSpeakerChangeListener();
  AVFoundationAudioSpeaker speaker(nullptr, &hub, nullptr);
  speaker.Configure("remote", 1);
  Feeder feeder(&speaker, 440);
  printf("probe: ready open %d sink %s request %zu\n", renderer.is_open() ? 1 : 0, renderer.sink_name().c_str(),
         renderer.request_bytes());
  fflush(stdout);
  for (std::string command = ReadCommand(); !command.empty() && command != "quit"; command = ReadCommand()) {
    if (command == "mute" || command == "unmute") {
      const uint64_t before = hub.mixed_frames();
      renderer.Mute(command == "mute");
      Eventually([&] { return hub.mixed_frames() > before + 10; });
      printf("probe: done %s mixed_since %llu\n", command.c_str(),
             static_cast<unsigned long long>(hub.mixed_frames() - before));
    } else if (command.rfind("configure ", 0) == 0) {
      renderer.Configure(static_cast<uint32_t>(atoi(command.c_str() + 10)));
      printf("probe: done configure open %d sink %s\n", renderer.is_open() ? 1 : 0, renderer.sink_name().c_str());
    }
    fflush(stdout);
  }
  feeder.Stop();
  return 0;
}

void PrintBuffer(const char* name, const std::vector<int16_t>& samples) {
  int least = 0, most = 0;
  for (int16_t s : samples) {
    least = std::min<int>(least, s);
    most = std::max<int>(most, s);
  }
  printf("probe: %s count %zu min %d max %d\n", name, samples.size(), least, most);
}

int Background(uint32_t sinkId, int kind) {
  testing::SilenceProbe();
  AudioProcessing hub(nullptr);
  AVFoundationAudioRenderer renderer(&hub);
  renderer.Configure(sinkId);
  renderer.SetBackgroundAudio(static_cast<vxrtc::AudioBackground>(kind), 0, 0);
  PrintBuffer("pink", renderer.pink_noise());
  PrintBuffer("sound2", renderer.background_sound());
  printf("probe: ready open %d volume %.3f\n", renderer.is_open() ? 1 : 0, renderer.getSystemVolume());
  fflush(stdout);
  ReadCommand();
  return 0;
}

int Switch(uint32_t sinkId) {
  testing::SilenceProbe();
  AudioProcessing hub(nullptr);
  AVFoundationAudioRenderer renderer(&hub);
  renderer.Configure(sinkId);
  renderer.SetBackgroundAudio(vxrtc::kAudioBackgroundPinkNoise, 0, 0);
  renderer.SetBackgroundAudio(vxrtc::kAudioBackgroundPinkNoise, 0, 0);
  const std::vector<int16_t> pink = renderer.pink_noise();
  const bool moved = Eventually([&] { return renderer.background_position() > 20000; });
  const uint64_t before = renderer.background_position();
  renderer.SetBackgroundAudio(vxrtc::kAudioBackgroundPoorConnection, 0, 0);
  const uint64_t after = renderer.background_position();
  printf("probe: moved %d before %llu after %llu pink_same %d sound2 %zu\n", moved ? 1 : 0,
         static_cast<unsigned long long>(before), static_cast<unsigned long long>(after),
         pink == renderer.pink_noise() ? 1 : 0, renderer.background_sound().size());
  return 0;
}

int NoServer() {
  testing::LineSink lines;
  EventSink events;
  AudioProcessing hub(nullptr);
  AVFoundationAudioCapturer mic(&events, &hub);
  mic.Configure("mic", vxrtc::kAudioCodecOpus);
  auto start = Clock::now();
  const bool started = mic.Start();
  const double startMs = MsSince(start);
  AVFoundationAudioRenderer renderer(&hub);
  start = Clock::now();
  const bool configured = renderer.Configure(1);
  const double configureMs = MsSince(start);
  printf("probe: start %d running %d configure %d open %d queue_lines %d server_lines %d\n", started ? 1 : 0,
         mic.running() ? 1 : 0, configured ? 1 : 0, renderer.is_open() ? 1 : 0, lines.Count("Fail to new AudioQueue"),
         lines.Count("no sound server"));
  printf("figure: capturer Start %.1f ms, renderer Configure %.1f ms without a server\n", startMs, configureMs);
  return 0;
}

int Cycles(const char* source, int count) {
  EventSink events;
  AudioProcessing hub(nullptr);
  int frames = 0;
  int packets = 0;
  for (int i = 0; i < count; ++i) {
    RecordingSink sink;
    auto mic = std::make_unique<AVFoundationAudioCapturer>(&events, &hub);
    mic->SetSink(&sink);
    mic->Configure(source, vxrtc::kAudioCodecOpus);
    if (!mic->Start()) {
      printf("probe: cycle %d start failed\n", i);
      return 1;
    }
    std::vector<std::unique_ptr<AVFoundationAudioSpeaker>> speakers;
    std::vector<std::unique_ptr<Feeder>> feeders;
    for (int s = 0; s < 3; ++s) {
      speakers.emplace_back(new AVFoundationAudioSpeaker(&events, &hub, nullptr));
      speakers.back()->Configure("remote", static_cast<uint32_t>(s));
      feeders.emplace_back(new Feeder(speakers.back().get(), 300.0 + 100 * s));
    }
    // Frames flow both ways before the teardown.
    const bool flowing = Eventually([&] {
      return sink.frames.load() >= 3 && hub.mixed_frames() > 0 && feeders[2]->sent() > 2;
    });
    if (!flowing) {
      printf("probe: cycle %d frames did not flow\n", i);
      return 1;
    }
    frames += sink.frames.load();
    packets += feeders[0]->sent();
    mic->SetSink(nullptr);
    mic->Stop();
    for (auto& feeder : feeders) feeder->Stop();
    speakers.clear();
    mic.reset();
  }
  printf("probe: cycles %d frames %d speaker_packets %d speakers_left %zu\n", count, frames, packets,
         hub.speaker_count());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  vx_utility::LogMessage::SetLoggingTag("rtc_media");
  vx_utility::LogMessage::LogToDebug(vx_utility::LS_INFO);
  const std::string command = argc > 1 ? argv[1] : "";
  int status = 2;
  if (command == "mic" && (argc == 5 || argc == 6)) {
    status = Mic(argv[2], atof(argv[3]), argv[4], argc == 6 && std::string(argv[5]) == "mute");
  } else if (command == "loss" && argc == 3) {
    status = Loss(argv[2]);
  } else if (command == "play" && argc == 3) {
    status = Play(static_cast<uint32_t>(atoi(argv[2])));
  } else if (command == "background" && argc == 4) {
    status = Background(static_cast<uint32_t>(atoi(argv[2])), atoi(argv[3]));
  } else if (command == "switch" && argc == 3) {
    status = Switch(static_cast<uint32_t>(atoi(argv[2])));
  } else if (command == "noserver" && argc == 2) {
    status = NoServer();
  } else if (command == "cycles" && argc == 4) {
    status = Cycles(argv[2], atoi(argv[3]));
  } else {
    fprintf(stderr, "usage: %s mic|loss|play|background|switch|noserver|cycles ...\n", argv[0]);
  }
  fflush(stdout);
  return status;
}
