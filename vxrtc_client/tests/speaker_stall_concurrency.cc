// A live stream into a speaker that the hub's render thread pulls: after a
// stall whose audio arrives at once, the speaker's queue comes back to the
// depth it had before, judged by the queue, not by time.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "vxrtc_client/audio/audio_processing.h"
#include "vxrtc_client/audio/audio_speaker.h"
#include "vxrtc_client/tests/hub_test_support.h"
#include "vxrtc_client/tests/speaker_test_support.h"

namespace vxrtc_client {
namespace {

using Clock = std::chrono::steady_clock;

// Sends 20 ms packets on the clock; while held it keeps them back and then
// sends all of them at once, as a relay does after a stall.
class LiveFeeder {
 public:
  explicit LiveFeeder(AVFoundationAudioSpeaker* speaker) : m_speaker(speaker) {
    m_thread = std::thread([this] {
      auto due = Clock::now();
      int held = 0;
      while (!m_stop.load()) {
        std::this_thread::sleep_until(due);
        due += std::chrono::milliseconds(20);
        if (m_hold.load()) {
          m_held.store(++held);
          continue;
        }
        for (; held > 0; --held) Send();
        Send();
      }
    });
  }
  ~LiveFeeder() {
    m_stop = true;
    m_thread.join();
  }
  void Send() {
    testing::PacketFrame frame(m_packets.Next(960));
    m_speaker->OnEncodedData(&frame);
    m_sent.fetch_add(1);
  }
  int sent() const { return m_sent.load(); }
  int held() const { return m_held.load(); }
  void Hold(bool on) { m_hold = on; }

 private:
  AVFoundationAudioSpeaker* m_speaker;
  testing::TonePackets m_packets{440};
  std::atomic<bool> m_stop{false}, m_hold{false};
  std::atomic<int> m_sent{0}, m_held{0};
  std::thread m_thread;
};

// Polls until done() holds, draining the hub's render queue as the capture
// path does; false after 60 s (a hang guard).
template <typename Done>
bool Until(AudioProcessing* hub, Done done) {
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  std::vector<uint8_t> frame(kFrameBytes);
  while (!done()) {
    if (Clock::now() > deadline) return false;
    size_t size = kFrameBytes;
    while (hub->getProcessedRenderFrame(frame.data(), size)) size = kFrameBytes;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

TEST(SpeakerStallTest, QueueComesBackToItsDepthAfterAStallsBurst) {
  testing::NoSoundServer noServer;
  testing::SilenceProbe();
  AudioProcessing hub(nullptr);
  AVFoundationAudioSpeaker speaker(nullptr, &hub, nullptr);
  ASSERT_TRUE(speaker.has_decoder());
  speaker.Configure("remote", 1);
  LiveFeeder feeder(&speaker);

  // One second of live input: the deepest the queue gets.
  size_t before = 0;
  ASSERT_TRUE(Until(&hub, [&] { return feeder.sent() >= 25; }));
  ASSERT_TRUE(Until(&hub, [&] {
    before = std::max(before, speaker.queued_chunks());
    return feeder.sent() >= 75;
  }));

  // A stall of a second, its packets then at once.
  feeder.Hold(true);
  ASSERT_TRUE(Until(&hub, [&] { return feeder.held() >= 50; }));
  feeder.Hold(false);
  ASSERT_TRUE(Until(&hub, [&] { return speaker.queued_chunks() > AVFoundationAudioSpeaker::kMaxChunks / 2; }));

  // Back within what live input needs, for a second of packets on end.
  const size_t bound = std::max(before, AVFoundationAudioSpeaker::kTargetChunks) + 4;
  int calmFrom = feeder.sent();
  EXPECT_TRUE(Until(&hub, [&] {
    if (speaker.queued_chunks() > bound) calmFrom = feeder.sent();
    return feeder.sent() - calmFrom >= 50;
  })) << "deepest before the stall " << before << ", now " << speaker.queued_chunks();
  printf("figure: deepest queue before the stall %zu chunks, %llu dropped after it\n", before,
         static_cast<unsigned long long>(speaker.backlog_dropped_chunks()));
}

}  // namespace
}  // namespace vxrtc_client
