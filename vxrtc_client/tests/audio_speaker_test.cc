#include "vxrtc_client/audio/audio_speaker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "testing/support/tone_phase.h"
#include "vx_utility/Clock.h"
#include "vxrtc_client/tests/line_sink.h"
#include "vxrtc_client/tests/speaker_test_support.h"

namespace vxrtc_client {
namespace {

using testing::PacketFrame;
using testing::TonePackets;
using Clock = std::chrono::steady_clock;
constexpr size_t kChunk = AVFoundationAudioSpeaker::kChunkBytes;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Polls until done() holds; false after 10 s (a hang guard, not a bound).
template <typename Done>
bool Eventually(Done done) {
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

struct Pull {
  bool ok;
  size_t size;
  int32_t streamId;
  std::vector<uint8_t> pcm;
};

Pull PullOnce(AVFoundationAudioSpeaker& speaker, size_t capacity = kChunk) {
  Pull pull{false, capacity, 0, std::vector<uint8_t>(capacity, 0xAB)};
  pull.ok = speaker.OnRequestData(pull.pcm.data(), pull.size, pull.streamId);
  return pull;
}

class AudioSpeakerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_packets.ok());
    ASSERT_TRUE(m_speaker.has_decoder());
  }
  void Feed(int samples) {
    PacketFrame frame(m_packets.Next(samples));
    EXPECT_TRUE(m_speaker.OnEncodedData(&frame));
  }
  // Queues `chunks` chunks with 20 ms packets and a 10 ms one for an odd
  // count.
  void Fill(size_t chunks) {
    for (size_t i = 0; i + 1 < chunks; i += 2) Feed(960);
    if (chunks % 2) Feed(480);
    ASSERT_EQ(chunks, m_speaker.queued_chunks());
  }

  TonePackets m_packets{440};
  AVFoundationAudioSpeaker m_speaker{nullptr, nullptr, nullptr};
};

TEST_F(AudioSpeakerTest, TwentyMsPacketGivesTwoChunksAsLibopusDecodesThem) {
  m_speaker.Configure("remote", 42);
  std::vector<std::vector<uint8_t>> sent;
  for (int i = 0; i < 3; ++i) {
    sent.push_back(m_packets.Next(960));
    PacketFrame frame(sent.back());
    ASSERT_TRUE(m_speaker.OnEncodedData(&frame));
  }
  EXPECT_EQ(6u, m_speaker.queued_chunks());
  const std::vector<int16_t> want = testing::LibopusDecode(sent);
  ASSERT_EQ(6 * kChunk / 2, want.size());
  for (size_t i = 0; i < 6; ++i) {
    Pull pull = PullOnce(m_speaker);
    ASSERT_TRUE(pull.ok);
    EXPECT_EQ(kChunk, pull.size);
    EXPECT_EQ(42, pull.streamId);
    EXPECT_EQ(0, memcmp(pull.pcm.data(), want.data() + i * kChunk / 2, kChunk)) << "chunk " << i;
  }
}

// A chunk's sound arrived with its frame, all of whose sound comes at once:
// with the latest one, or as long before it as the chunk stood ahead of
// that frame's start; less the codec's own delay. A concealed chunk arrived
// never.
TEST_F(AudioSpeakerTest, AChunksSoundArrivedWithItsFrameLessTheCodecDelay) {
  const int64_t before = vx_utility::MonotonicTimeInMicroseconds();
  Feed(960);
  Feed(960);
  const int64_t after = vx_utility::MonotonicTimeInMicroseconds();
  EXPECT_EQ(-1, m_speaker.DeliveredArrivalUs());
  for (int64_t behind = 3; behind >= 0; --behind) {
    SCOPED_TRACE(behind);
    ASSERT_TRUE(PullOnce(m_speaker).ok);
    // This chunk and those behind it, 10 ms each; the last two came with
    // the last 20 ms frame.
    const int64_t ahead = std::max<int64_t>(0, (behind - 1) * 10000) + AVFoundationAudioSpeaker::kCodecDelayUs;
    EXPECT_LE(before - ahead, m_speaker.DeliveredArrivalUs());
    EXPECT_GE(after - ahead, m_speaker.DeliveredArrivalUs());
  }
  ASSERT_TRUE(PullOnce(m_speaker).ok);  // concealment
  EXPECT_EQ(-1, m_speaker.DeliveredArrivalUs());
}

// Frames that came late in a bunch (behind a receiver's poll, a busy
// thread) arrived, as far as their pictures are concerned, at the stream's
// own pace: their media time behind the quickest frame's arrival.
TEST_F(AudioSpeakerTest, FramesThatCameLateInABunchArrivedAtTheStreamsOwnPace) {
  constexpr int64_t kFrameUs = 20000;
  std::vector<int64_t> before, after;
  const auto feed = [&](int64_t timestampMs) {
    before.push_back(vx_utility::MonotonicTimeInMicroseconds());
    PacketFrame frame(m_packets.Next(960), vxrtc::kAudioCodecOpus, timestampMs);
    EXPECT_TRUE(m_speaker.OnEncodedData(&frame));
    after.push_back(vx_utility::MonotonicTimeInMicroseconds());
  };
  feed(1000);
  std::this_thread::sleep_for(std::chrono::microseconds(kFrameUs));
  feed(1020);
  // The next two come 40 ms late, one right behind the other.
  std::this_thread::sleep_for(std::chrono::microseconds(3 * kFrameUs));
  feed(1040);
  feed(1060);
  // The least delay lies between the least of the times before and after
  // each hand-over, less its media time.
  int64_t leastLow = INT64_MAX, leastHigh = INT64_MAX;
  for (size_t i = 0; i < before.size(); ++i) {
    leastLow = std::min(leastLow, before[i] - static_cast<int64_t>(i) * kFrameUs);
    leastHigh = std::min(leastHigh, after[i] - static_cast<int64_t>(i) * kFrameUs);
  }
  for (int64_t chunk = 0; chunk < 8; ++chunk) {
    SCOPED_TRACE(chunk);
    ASSERT_TRUE(PullOnce(m_speaker).ok);
    // A chunk of the latest frame came with it, an earlier one as long
    // before it as it stands ahead of that frame's start.
    const int64_t media = std::min<int64_t>(chunk * 10000, 3 * kFrameUs) - AVFoundationAudioSpeaker::kCodecDelayUs;
    EXPECT_LE(leastLow + media, m_speaker.DeliveredArrivalUs());
    EXPECT_GE(leastHigh + media, m_speaker.DeliveredArrivalUs());
  }
  // The bunch's sound is taken as come 20 ms and more before it was queued.
  EXPECT_GE(before[2] - kFrameUs - AVFoundationAudioSpeaker::kCodecDelayUs, m_speaker.DeliveredArrivalUs());
}

TEST_F(AudioSpeakerTest, StreamEndGivesFiveConcealmentFramesThenNothing) {
  Feed(960);
  Feed(480);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(PullOnce(m_speaker).ok);
  for (int i = 0; i < AVFoundationAudioSpeaker::kConcealmentFrames; ++i) {
    Pull pull = PullOnce(m_speaker);
    EXPECT_TRUE(pull.ok) << "concealment " << i;
    EXPECT_EQ(kChunk, pull.size);
  }
  for (int i = 0; i < 3; ++i) {
    Pull pull = PullOnce(m_speaker);
    EXPECT_FALSE(pull.ok);
    EXPECT_EQ(0u, pull.size);
  }
  // A new frame grants five again.
  Feed(480);
  int delivered = 0;
  while (PullOnce(m_speaker).ok && delivered < 100) ++delivered;
  EXPECT_EQ(6, delivered);
}

TEST_F(AudioSpeakerTest, PullBeforeConfigureNamesStreamMinusOne) {
  Pull pull = PullOnce(m_speaker);
  EXPECT_FALSE(pull.ok);
  EXPECT_EQ(0u, pull.size);
  EXPECT_EQ(-1, pull.streamId);
}

TEST_F(AudioSpeakerTest, OtherSampleCountsAreRefusedWithTheirLine) {
  testing::LineSink lines;
  // 5 ms and 2.5 ms packets; 40 ms is beyond the decoder's frame.
  for (int samples : {240, 120, 1920}) {
    Feed(samples);
    EXPECT_EQ(0u, m_speaker.queued_chunks()) << samples;
  }
  EXPECT_EQ(1, lines.Count("unexpected audio sample count =240"));
  EXPECT_EQ(1, lines.Count("unexpected audio sample count =120"));
  EXPECT_EQ(1, lines.Count("unexpected audio sample count =-1"));
  // No concealment was granted.
  EXPECT_FALSE(PullOnce(m_speaker).ok);
}

TEST_F(AudioSpeakerTest, OtherCodecTypeIsLoggedAndStillDecoded) {
  testing::LineSink lines;
  PacketFrame frame(m_packets.Next(480), vxrtc::kAudioCodecAAC);
  EXPECT_TRUE(m_speaker.OnEncodedData(&frame));
  EXPECT_EQ(1, lines.Count("codec type=0"));
  EXPECT_EQ(1u, m_speaker.queued_chunks());
}

TEST_F(AudioSpeakerTest, PullIntoTooSmallBufferLosesTheChunkWithItsLine) {
  testing::LineSink lines;
  Feed(960);
  Pull pull = PullOnce(m_speaker, 1000);
  EXPECT_FALSE(pull.ok);
  EXPECT_EQ(1, lines.Count("no enugh buffer size=1000 data size=1920"));
  EXPECT_EQ(1u, m_speaker.queued_chunks());
}

TEST_F(AudioSpeakerTest, ProducerAheadByMoreThan32ChunksWaitsASecondAndDrops) {
  Fill(33);
  const auto start = Clock::now();
  Feed(960);
  const double ms = MsSince(start);
  printf("figure: producer with 33 queued returned after %.1f ms\n", ms);
  EXPECT_EQ(33u, m_speaker.queued_chunks());
}

TEST_F(AudioSpeakerTest, PullLeaving32ReleasesWaitingProducer) {
  Fill(33);
  std::atomic<bool> returned{false};
  Clock::time_point returnedAt;
  std::thread producer([&] {
    Feed(960);
    returnedAt = Clock::now();
    returned = true;
  });
  ASSERT_TRUE(Eventually([&] { return m_speaker.producer_waiting() || returned.load(); }));
  const auto pulled = Clock::now();
  ASSERT_TRUE(PullOnce(m_speaker).ok);
  producer.join();
  printf("figure: waiting producer released %.3f ms after the pull\n",
         std::chrono::duration<double, std::milli>(returnedAt - pulled).count());
  // Its frame was queued: 32 left plus two.
  EXPECT_EQ(34u, m_speaker.queued_chunks());
}

TEST_F(AudioSpeakerTest, MutedPullsDropTheOldestAndTheBoundHolds) {
  Feed(960);
  Feed(960);
  m_speaker.SetSpeakerMute(true);
  EXPECT_TRUE(m_speaker.IsSpeakerMute());
  Pull pull = PullOnce(m_speaker);
  EXPECT_FALSE(pull.ok);
  EXPECT_EQ(0u, pull.size);
  EXPECT_EQ(3u, m_speaker.queued_chunks());
  // No concealment while muted either.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(PullOnce(m_speaker).ok);
  EXPECT_EQ(0u, m_speaker.queued_chunks());
  EXPECT_FALSE(PullOnce(m_speaker).ok);

  Fill(33);
  std::atomic<bool> returned{false};
  std::thread producer([&] {
    Feed(960);
    returned = true;
  });
  ASSERT_TRUE(Eventually([&] { return m_speaker.producer_waiting() || returned.load(); }));
  EXPECT_FALSE(PullOnce(m_speaker).ok);
  producer.join();
  EXPECT_EQ(34u, m_speaker.queued_chunks());
  // Unmuted, what plays is what came last, not a backlog beyond the bound.
  m_speaker.SetSpeakerMute(false);
  EXPECT_TRUE(PullOnce(m_speaker).ok);
}

TEST_F(AudioSpeakerTest, WhatIsDroppedOrRanOutOrNeverCameLeavesASteadyToneWithoutAPhaseJump) {
  // 440 Hz in 20 ms packets, one per two pulls after six chunks ahead; at
  // pull 40 a burst of `burst` packets arrives (the standing backlog drops
  // it), or one packet never arrives (thinned out on the way), or the next
  // `stall` packets come late, at once, after the queue ran dry.
  struct Case {
    const char* what;
    int burst, thinned, stall, stall_at;
  };
  const Case cases[] = {{"a burst of 140 ms drained as standing backlog", 7, 0, 0, 40},
                        {"a packet thinned out on the way", 0, 1, 0, 40},
                        {"a stall: the queue ran dry, was carried on, then the late packets", 0, 0, 2, 40},
                        // The drain's join leaves part of a chunk queued when
                        // the stall comes.
                        {"a burst drained, then a stall", 7, 0, 2, 120}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TonePackets packets(440);
    AVFoundationAudioSpeaker speaker(nullptr, nullptr, nullptr);
    ASSERT_TRUE(speaker.has_decoder());
    int64_t timestamp = 1000;
    auto feed = [&] {
      PacketFrame frame(packets.Next(960), vxrtc::kAudioCodecOpus, timestamp);
      timestamp += 20;
      EXPECT_TRUE(speaker.OnEncodedData(&frame));
    };
    for (int i = 0; i < 3; ++i) feed();
    std::vector<int16_t> played;
    int held = 0;
    for (int pull = 0; pull < 300; ++pull) {
      if (pull % 2 == 0) ++held;
      const bool stalled = pull >= c.stall_at && pull < c.stall_at + 2 * c.stall;
      if (!stalled) {
        for (; held > 0; --held) feed();
      }
      if (pull == 40) {
        for (int i = 0; i < c.burst; ++i) feed();
        for (int i = 0; i < c.thinned; ++i) {
          packets.Next(960);
          timestamp += 20;
        }
      }
      Pull got = PullOnce(speaker);
      ASSERT_TRUE(got.ok) << pull;
      const int16_t* pcm = reinterpret_cast<const int16_t*>(got.pcm.data());
      played.insert(played.end(), pcm, pcm + kChunk / 2);
    }
    if (c.burst) {
      EXPECT_GE(speaker.backlog_dropped_chunks(), 10u);
    }
    const vx_testing::PhaseJumps jumps = vx_testing::ToneJumps(played, 2, 440);
    EXPECT_EQ(0, jumps.count) << "largest " << jumps.largest << " rad";
  }
}

TEST_F(AudioSpeakerTest, BurstsDrainBackToTargetWithALineASecondAtMost) {
  testing::LineSink lines;
  m_speaker.Configure("remote", 7);
  // Real-time input: one 20 ms packet per two pulls. `burst` extra packets
  // arrive at once every `every` pulls from pull `from` on.
  size_t most = 0;
  auto run = [&](int pulls, int from, int every, int burst) {
    for (int pull = 0; pull < pulls; ++pull) {
      if (pull % 2 == 0) Feed(960);
      if (pull >= from && (pull - from) % every == 0) {
        for (int i = 0; i < burst; ++i) Feed(960);
      }
      ASSERT_TRUE(PullOnce(m_speaker).ok) << pull;
      most = std::max(most, m_speaker.queued_chunks());
    }
  };
  run(200, 1000, 1, 0);
  EXPECT_EQ(0u, m_speaker.backlog_dropped_chunks()) << "steady input keeps all it has";
  EXPECT_LE(most, 2u);

  // One burst of 300 ms, then steady input for three windows.
  const int window = static_cast<int>(AVFoundationAudioSpeaker::kBacklogWindowPulls);
  run(4 * window, 0, 1000, 15);
  EXPECT_LE(m_speaker.queued_chunks(), AVFoundationAudioSpeaker::kTargetChunks + 2);
  EXPECT_GE(m_speaker.backlog_dropped_chunks(), 30u - AVFoundationAudioSpeaker::kTargetChunks - 2);
  EXPECT_EQ(1, lines.Count("standing backlog"));

  // A burst every 300 ms for 6 s of pulls: a drop in most windows, a line
  // per 100 pulls (one second of playout) at most.
  lines.Clear();
  run(600, 0, 30, 6);
  const int reported = lines.Count("stream_id=7 standing backlog");
  EXPECT_GE(reported, 5);
  EXPECT_LE(reported, 6);
  EXPECT_LE(m_speaker.queued_chunks(), AVFoundationAudioSpeaker::kTargetChunks + 14);
}

TEST(AudioSpeakerLifetimeTest, DestructionWakesWaitingProducerAndWaitsForIt) {
  TonePackets packets(440);
  auto speaker = std::make_unique<AVFoundationAudioSpeaker>(nullptr, nullptr, nullptr);
  for (int i = 0; i < 16; ++i) {
    PacketFrame frame(packets.Next(960));
    speaker->OnEncodedData(&frame);
  }
  PacketFrame odd(packets.Next(480));
  speaker->OnEncodedData(&odd);
  ASSERT_EQ(33u, speaker->queued_chunks());
  PacketFrame frame(packets.Next(960));
  std::thread producer([&] { EXPECT_TRUE(speaker->OnEncodedData(&frame)); });
  ASSERT_TRUE(Eventually([&] { return speaker->producer_waiting(); }));
  const auto start = Clock::now();
  // Frees the speaker as soon as the destructor returns: a producer still
  // inside its code would then touch freed memory, which the address
  // sanitizer reports. When the producer's own next statement runs is the
  // scheduler's business, not the destructor's.
  speaker.reset();
  printf("figure: destruction with a waiting producer took %.1f ms\n", MsSince(start));
  producer.join();
}

}  // namespace
}  // namespace vxrtc_client
