// Ten seconds of everything at once on one hub: microphone frames, the
// renderer's pulls, loopback mixing switched on and off, speakers coming
// and going, the recorder started and stopped, the probe restarted.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "vxrtc_client/audio/audio_mixer_recorder.h"
#include "vxrtc_client/audio/audio_processing.h"
#include "vxrtc_client/audio/echo_dump.h"
#include "vxrtc_client/tests/hub_test_support.h"

namespace vxrtc_client {
namespace {

using testing::FakeSpeaker;

// Answers true to each encoded frame and only counts it, so a recording can run without keeping
// any audio.
class CountingSink : public vxrtc::AudioMixerRecorderSink {
 public:
  bool OnEncodedData(vxrtc::EncodedAudioFrame*) override {
    ++frames;
    return true;
  }
  std::atomic<int> frames{0};
};

TEST(HubStressTest, TenSecondsOfCaptureMixingLoopbackAndSpeakerChanges) {
  testing::NoSoundServer noServer;
  EchoDump dump;
  AudioProcessing hub(&dump);
  std::atomic<bool> stop{false};
  // Atomic because worker threads write them; the checks read them only after the joins.
  std::atomic<long> captured{0}, rendered{0}, toggles{0}, speakerChanges{0};

  std::thread capture([&] {
    // A frame is 1920 bytes, 10 ms of 16-bit stereo at 48 kHz, so a push about every 2 ms
    // overfeeds the hub nearly fivefold.
    std::vector<uint8_t> pcm(kFrameBytes, 3), out(kFrameBytes);
    while (!stop) {
      hub.processCaptureFrame(pcm.data(), pcm.size(), 0);
      while (hub.getProcessedCapturedFrame(out.data(), out.size())) ++captured;
      SelectSleep(2000);
    }
  });
  std::thread render([&] {
    std::vector<uint8_t> frame(kFrameBytes);
    while (!stop) {
      size_t size = kFrameBytes;
      if (hub.getRenderFrame(frame.data(), size)) ++rendered;
      SelectSleep(3000);
    }
  });
  std::thread loopback([&] {
    bool on = false;
    while (!stop) {
      on = !on;
      hub.EnableLoopbackMixing(on);
      ++toggles;
      SelectSleep(20000);
    }
  });
  std::thread speakers([&] {
    std::vector<std::unique_ptr<FakeSpeaker>> live;
    int round = 0;
    while (!stop) {
      if (live.size() < 4) {
        live.emplace_back(new FakeSpeaker(round % 3 == 0 ? FakeSpeaker::kEmpty : FakeSpeaker::kTone, 200.0 + round));
        hub.AddRequest(live.back().get());
      } else {
        // The hub was given a raw pointer, so the speaker leaves it before erase destroys the
        // object.
        hub.RemoveRequest(live.front().get());
        live.erase(live.begin());
      }
      ++round;
      ++speakerChanges;
      SelectSleep(5000);
    }
    for (auto& speaker : live) hub.RemoveRequest(speaker.get());
  });
  std::thread control([&] {
    CountingSink sink;
    int round = 0;
    while (!stop) {
      {
        AudioMixerRecorderMac recorder(&hub);
        // The source cycles through 1, 2 and 3: round 2 gives 3 and round 3 gives 1 again. The
        // recorder is destroyed at the end of the block, before the sink it writes to.
        recorder.Start(vxrtc::kAudioCodecAAC, static_cast<vxrtc::AudioMixerRecorderSource>(1 + round % 3), &sink);
        SelectSleep(50000);
        recorder.Stop();
      }
      hub.playDuetto();
      ++round;
    }
  });

  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  stop = true;
  // The threads use the hub and the counters by reference, so all five must end before these
  // locals go; control may need another 50 ms to finish its recording.
  for (std::thread* t : {&capture, &render, &loopback, &speakers, &control}) t->join();

  RecordProperty("captured_frames", std::to_string(captured.load()));
  RecordProperty("rendered_frames", std::to_string(rendered.load()));
  RecordProperty("mixed_frames", std::to_string(hub.mixed_frames()));
  // Low floors: at 2 ms a pass capture has time for thousands of frames, so 100 fails only when a
  // thread has practically stalled.
  EXPECT_GT(captured.load(), 100);
  EXPECT_GT(hub.mixed_frames(), 100u);
  EXPECT_GT(toggles.load(), 10);
  EXPECT_GT(speakerChanges.load(), 10);
}

}  // namespace
}  // namespace vxrtc_client
