#include "vxrtc/network/rtp_rtcp/rtp_paced_sender.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "vxrtc/network/rtp_rtcp/tests/log_capture.h"
#include "vxrtc/network/rtp_rtcp/tests/pacer/h264_frames.h"
#include "vxrtc/network/rtp_rtcp/tests/pacer/pacer_test_doubles.h"

namespace vxrtc {
namespace {

using test::RecordingChannel;
using test::RecordingOutboundObserver;
using test::WaitUntil;

constexpr uint32_t kWebcam = 20000000;
constexpr uint32_t kDesktop = 20000001;
constexpr uint32_t kMicrophone = 20000002;

class RTPPacedSenderTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(pacer_.Initailize(&channel_, &observer_)); }
  void TearDown() override { pacer_.Finalize(); }

  bool PushAudio(FrameType type, uint32_t timestamp, size_t size = 80) {
    RTPTypeHeader header;
    const std::vector<uint8_t> opus(size, 0x21);
    return pacer_.SendingOutgoingData(kMicrophone, type, 111, timestamp, 0, opus.data(),
                                      static_cast<unsigned int>(opus.size()), nullptr, &header);
  }
  bool PushVideo(uint32_t ssrc, FrameType type, size_t size, uint32_t timestamp) {
    const test::H264Frame frame = type == kVideoFrameKey ? test::KeyFrame(size) : test::DeltaFrame(size);
    RTPTypeHeader header;
    return pacer_.SendingOutgoingData(ssrc, type, 100, timestamp, 0, frame.bytes.data(),
                                      static_cast<unsigned int>(frame.bytes.size()), frame.fragmentation.get(),
                                      &header);
  }
  void AllOn() {
    const bool on = true;
    pacer_.SetLocalMediaActive(on, on, on);
  }

  RecordingChannel channel_;
  RecordingOutboundObserver observer_;
  RTPPacedSender pacer_;
};

TEST_F(RTPPacedSenderTest, NothingIsSentWithoutARate) {
  AllOn();
  ASSERT_TRUE(pacer_.RegisterSendingInfo(kMicrophone, true, RTPPacedSender::kHighPriority));
  ASSERT_TRUE(PushAudio(kAudioFrameSpeech, 0));
  // Let the pacer run many passes: each one polls the line state.
  const uint64_t polls = channel_.state_polls.load();
  ASSERT_TRUE(WaitUntil([&] { return channel_.state_polls.load() > polls + 100; }));
  EXPECT_TRUE(channel_.sent().empty());
  EXPECT_EQ(pacer_.SendingQueueSize(kMicrophone), 1u);
  ASSERT_TRUE(pacer_.SetCurrentEstimateDataRate(1000, 1500));
  ASSERT_TRUE(WaitUntil([&] { return channel_.CountSsrc(kMicrophone) == 1; }));
}

TEST_F(RTPPacedSenderTest, DummyAudioIsCountedNeverSent) {
  AllOn();
  ASSERT_TRUE(pacer_.RegisterSendingInfo(kMicrophone, true, RTPPacedSender::kHighPriority));
  ASSERT_TRUE(pacer_.SetCurrentEstimateDataRate(1000, 1500));
  for (uint32_t i = 0; i < 30; ++i) ASSERT_TRUE(PushAudio(i % 3 == 0 ? kAudioFrameCN : kAudioFrameSpeech, i * 480));
  ASSERT_TRUE(WaitUntil([&] {
    return channel_.CountSsrc(kMicrophone) == 20 &&
           observer_.With([&] { return observer_.dropped_dummy_sizes[kMicrophone].size(); }) == 10;
  }));
  const std::vector<RecordingChannel::Sent> sent = channel_.sent();
  std::vector<uint16_t> sequence;
  for (const auto& s : sent) {
    if (s.ssrc != kMicrophone) continue;
    EXPECT_TRUE(s.attribute.Has(CustomRtpAttribute::kSpeech));
    sequence.push_back(s.sequence_number);
  }
  // The pacer numbers the microphone's packets as it sends them: no gaps
  // where the dummy frames were.
  for (size_t i = 1; i < sequence.size(); ++i) EXPECT_EQ(sequence[i], static_cast<uint16_t>(sequence[0] + i));
  observer_.With([&] {
    for (uint32_t size : observer_.dropped_dummy_sizes[kMicrophone]) EXPECT_EQ(size, 80u + 12u + 8u);
    return 0;
  });
}

TEST_F(RTPPacedSenderTest, RegistrationAndLookups) {
  testing::LogCapture log;
  ASSERT_TRUE(pacer_.RegisterSendingInfo(kWebcam, true, RTPPacedSender::kHighPriority));
  ASSERT_TRUE(pacer_.RegisterSendingInfo(kWebcam, false, RTPPacedSender::kLowPriority));
  EXPECT_TRUE(pacer_.GetPriorityMap(RTPPacedSender::kHighPriority)->empty());
  ASSERT_EQ(pacer_.GetPriorityMap(RTPPacedSender::kLowPriority)->size(), 1u);
  EXPECT_FALSE(pacer_.FindSendingQueue(kWebcam)->is_audio());
  EXPECT_EQ(pacer_.GetPriorityMap(RTPPacedSender::kPaddingPriority), nullptr);
  EXPECT_TRUE(log.Contains("unknown priority = 3"));

  RTPTypeHeader header;
  const uint8_t byte = 1;
  EXPECT_FALSE(pacer_.SendingOutgoingData(kDesktop, kVideoFrameKey, 100, 0, 0, &byte, 1, nullptr, &header));
  EXPECT_TRUE(log.Contains("failed to find sending queue for ssrc = 20000001"));
  EXPECT_TRUE(log.Contains("no sending queue for ssrc = 20000001"));
  EXPECT_FALSE(pacer_.SendingOutgoingData(kWebcam, kVideoFrameKey, 100, 0, 0, &byte, 1, nullptr, &header));
  EXPECT_TRUE(log.Contains("failed in sending_queue->ProcessOutgoingData for ssrc = 20000000"));

  // Unknown SSRCs: flushes and pops succeed, the rest say no.
  EXPECT_TRUE(pacer_.FlushSsrc(kDesktop));
  EXPECT_TRUE(pacer_.PopSsrc(kDesktop, 3));
  EXPECT_FALSE(pacer_.FlushSsrcUnsend(kDesktop));
  EXPECT_FALSE(pacer_.IsHaveSsrc(kDesktop));
  EXPECT_TRUE(pacer_.IsHaveSsrc(kWebcam));
  EXPECT_TRUE(pacer_.IsSendingQueueEmpty(kDesktop));
  EXPECT_EQ(pacer_.SendingQueueSize(kDesktop), 0u);
  unsigned int size = 0;
  uint64_t pushed = 0, sent = 0;
  pacer_.ConsumerQueueSize(7, size, pushed, sent);
  EXPECT_EQ(size, 0xFFFFFFFFu);
  EXPECT_EQ(pushed, ~uint64_t{0});
  EXPECT_EQ(sent, ~uint64_t{0});

  RTPPacedSender idle;
  log.Clear();
  EXPECT_FALSE(idle.RegisterSendingInfo(kWebcam, false, RTPPacedSender::kLowPriority));
  EXPECT_FALSE(idle.SendingOutgoingData(kWebcam, kVideoFrameKey, 100, 0, 0, &byte, 1, nullptr, &header));
  EXPECT_EQ(log.Count("non-inited"), 2u);
}

TEST_F(RTPPacedSenderTest, SwitchingAMediumOffFlushesItAndSendsNoMoreOfIt) {
  const bool on = true, off = false;
  ASSERT_TRUE(pacer_.RegisterSendingInfo(kWebcam, false, RTPPacedSender::kLowPriority));
  ASSERT_TRUE(pacer_.RegisterSendingInfo(kMicrophone, true, RTPPacedSender::kHighPriority));
  pacer_.SetLocalMediaActive(on, off, on);
  // About one 500-byte packet per 50 ms slot.
  ASSERT_TRUE(pacer_.SetCurrentEstimateDataRate(80, 80));
  for (uint32_t i = 0; i < 10; ++i) ASSERT_TRUE(PushVideo(kWebcam, kVideoFrameDelta, 1400, i * 3000));
  ASSERT_TRUE(WaitUntil([&] { return channel_.CountSsrc(kWebcam) >= 2; }));
  EXPECT_FALSE(pacer_.SetLocalMediaActive(off, off, on));
  EXPECT_EQ(pacer_.SendingQueueSize(kWebcam), 0u);
  const size_t video_sent = channel_.CountSsrc(kWebcam);
  ASSERT_TRUE(PushVideo(kWebcam, kVideoFrameDelta, 1400, 99000));
  // Many passes (each at least a millisecond) later, over several slots.
  const uint64_t polls = channel_.state_polls.load();
  ASSERT_TRUE(WaitUntil([&] { return channel_.state_polls.load() > polls + 300; }));
  ASSERT_TRUE(PushAudio(kAudioFrameSpeech, 0));
  ASSERT_TRUE(WaitUntil([&] { return channel_.CountSsrc(kMicrophone) == 1; }));
  EXPECT_EQ(channel_.CountSsrc(kWebcam), video_sent);

  // The result tells whether the desktop or the microphone went off.
  struct Row {
    bool from[3], to[3], result;
  };
  const Row rows[] = {
      {{true, true, true}, {false, true, true}, false},
      {{true, true, true}, {true, false, true}, true},
      {{true, true, true}, {true, true, false}, true},
      {{false, false, false}, {true, true, true}, false},
  };
  for (const Row& row : rows) {
    pacer_.SetLocalMediaActive(row.from[0], row.from[1], row.from[2]);
    EXPECT_EQ(pacer_.SetLocalMediaActive(row.to[0], row.to[1], row.to[2]), row.result);
    bool w, d, m;
    pacer_.GetLocalMediaActive(w, d, m);
    EXPECT_EQ(w, row.to[0]);
    EXPECT_EQ(d, row.to[1]);
    EXPECT_EQ(m, row.to[2]);
  }
}

TEST_F(RTPPacedSenderTest, DesktopWaitsInItsQueueUntilSwitchedOn) {
  const bool on = true, off = false;
  ASSERT_TRUE(pacer_.RegisterSendingInfo(kDesktop, false, RTPPacedSender::kNormalPriority));
  ASSERT_TRUE(pacer_.RegisterSendingInfo(kMicrophone, true, RTPPacedSender::kHighPriority));
  pacer_.SetLocalMediaActive(off, off, on);
  ASSERT_TRUE(pacer_.SetCurrentEstimateDataRate(1000, 1500));
  ASSERT_TRUE(PushVideo(kDesktop, kVideoFrameKey, 1200, 0));
  const unsigned int queued = pacer_.SendingQueueSize(kDesktop);
  ASSERT_TRUE(PushAudio(kAudioFrameSpeech, 0));
  ASSERT_TRUE(WaitUntil([&] { return channel_.CountSsrc(kMicrophone) == 1; }));
  EXPECT_EQ(pacer_.SendingQueueSize(kDesktop), queued);
  pacer_.SetLocalMediaActive(off, on, on);
  ASSERT_TRUE(WaitUntil([&] { return channel_.CountSsrc(kDesktop) == queued; }));
}

TEST_F(RTPPacedSenderTest, AudioSpreadsOverAssistantLinesAndAcknowledgementsTrimTheLists) {
  AllOn();
  channel_.SetAvailableLines({1, 2, 3});
  ASSERT_TRUE(pacer_.SetMaxAssistantLines(3));
  ASSERT_TRUE(pacer_.RegisterSendingInfo(kMicrophone, true, RTPPacedSender::kHighPriority));
  ASSERT_TRUE(pacer_.SetCurrentEstimateDataRate(1000, 1500));
  for (uint32_t i = 0; i < 60; ++i) ASSERT_TRUE(PushAudio(kAudioFrameSpeech, i * 480));
  ASSERT_TRUE(WaitUntil([&] { return channel_.CountSsrc(kMicrophone) == 60; }));

  unsigned int size = 0;
  uint64_t pushed = 0, sent = 0;
  pacer_.ConsumerQueueSize(3, size, pushed, sent);
  EXPECT_EQ(size, 0u);  // line 3 has a consumer, but no traffic
  pacer_.ConsumerQueueSize(4, size, pushed, sent);
  EXPECT_EQ(size, 0xFFFFFFFFu);
  EXPECT_EQ(observer_.With([&] { return observer_.traced_lines; }), (std::set<uint32_t>{0, 1, 2}));

  std::map<int, std::vector<RecordingChannel::Sent>> by_line;
  std::vector<uint16_t> sequence;
  for (const auto& s : channel_.sent()) {
    if (s.ssrc != kMicrophone) continue;  // padding fills the idle time on line 0
    by_line[s.line].push_back(s);
    sequence.push_back(s.sequence_number);
  }
  EXPECT_EQ(by_line.size(), 2u);
  EXPECT_GT(by_line[1].size(), 0u);
  EXPECT_GT(by_line[2].size(), 0u);
  // Across the lines the numbers are one run without gaps (16-bit wrap);
  // the lines' threads deliver them in any order.
  std::vector<int> offsets;
  for (uint16_t seq : sequence) offsets.push_back(static_cast<int16_t>(seq - sequence[0]));
  std::sort(offsets.begin(), offsets.end());
  for (size_t i = 0; i < offsets.size(); ++i) EXPECT_EQ(offsets[i], offsets[0] + static_cast<int>(i));
  EXPECT_EQ(pacer_.SentInfoSize(1) + pacer_.SentInfoSize(2), 60u);
  EXPECT_EQ(pacer_.SentInfoSize(0), 0u);

  // An acknowledgement of the head changes nothing; of the fifth record it
  // removes the four before it.
  const unsigned int before = pacer_.SentInfoSize(1);
  ASSERT_GE(before, 5u);
  const auto& line1 = by_line[1];
  pacer_.OnRtpPacketAct(1, kMicrophone, line1[0].timestamp, line1[0].sequence_number);
  EXPECT_EQ(pacer_.SentInfoSize(1), before);
  pacer_.OnRtpPacketAct(1, kMicrophone, line1[4].timestamp, line1[4].sequence_number);
  EXPECT_EQ(pacer_.SentInfoSize(1), before - 4);
  pacer_.OnRtpPacketAct(1, kMicrophone, 1, 1);  // not in the list
  pacer_.OnRtpPacketAct(9, kMicrophone, 1, 1);  // no such line
  EXPECT_EQ(pacer_.SentInfoSize(1), before - 4);
}

TEST_F(RTPPacedSenderTest, AudioFallsBackToLineZeroWithoutAssistantLines) {
  AllOn();
  channel_.SetAvailableLines({});
  ASSERT_TRUE(pacer_.SetMaxAssistantLines(2));
  ASSERT_TRUE(pacer_.RegisterSendingInfo(kMicrophone, true, RTPPacedSender::kHighPriority));
  ASSERT_TRUE(pacer_.SetCurrentEstimateDataRate(1000, 1500));
  for (uint32_t i = 0; i < 5; ++i) ASSERT_TRUE(PushAudio(kAudioFrameSpeech, i * 480));
  ASSERT_TRUE(WaitUntil([&] { return channel_.CountSsrc(kMicrophone) == 5; }));
  for (const auto& s : channel_.sent()) EXPECT_EQ(s.line, 0);  // padding too
  EXPECT_EQ(pacer_.SentInfoSize(0), 5u);
}

TEST_F(RTPPacedSenderTest, PaddingFillsAnIdleLineWith500BytePackets) {
  ASSERT_TRUE(pacer_.SetCurrentEstimateDataRate(400, 800));
  ASSERT_TRUE(WaitUntil([&] { return channel_.sent().size() >= 10; }));
  for (const auto& s : channel_.sent()) {
    ASSERT_EQ(s.size, 500u);
    EXPECT_EQ(s.ssrc, 0u);
    EXPECT_EQ(s.bytes[12], 0xBE);
    EXPECT_EQ(s.bytes[13], 0xDE);
    EXPECT_EQ(s.attribute.attribute_bits, 0u);
  }
}

// A link that carries less than the pacer offers: line 0's socket holds
// unsent bytes. Pictures and padding then wait in the pacer, which sound
// passes, and the slots count as backlogged; once the socket holds no more
// than a packet's worth, the pictures go.
TEST_F(RTPPacedSenderTest, PicturesAndPaddingWaitWhileLineZeroHoldsUnsentBytes) {
  AllOn();
  ASSERT_TRUE(pacer_.RegisterSendingInfo(kMicrophone, true, RTPPacedSender::kHighPriority));
  ASSERT_TRUE(pacer_.RegisterSendingInfo(kWebcam, false, RTPPacedSender::kLowPriority));
  channel_.unsent = 64 * 1024;
  ASSERT_TRUE(pacer_.SetCurrentEstimateDataRate(400, 800));
  ASSERT_TRUE(PushVideo(kWebcam, kVideoFrameKey, 3000, 0));
  const unsigned int queued = pacer_.SendingQueueSize(kWebcam);
  for (uint32_t i = 0; i < 20; ++i) ASSERT_TRUE(PushAudio(kAudioFrameSpeech, i * 480));
  ASSERT_TRUE(WaitUntil([&] { return channel_.CountSsrc(kMicrophone) == 20; }));
  usleep(200 * 1000);  // many slots, each with budget for pictures and padding
  EXPECT_EQ(channel_.CountSsrc(kWebcam), 0u);
  EXPECT_EQ(channel_.sent().size(), 20u);  // the sound alone: no padding
  EXPECT_GT(pacer_.TakeMainLineBackloggedShare(), 0.6);
  channel_.unsent = 1000;
  // The queue's count leaves out the packet the pacer holds in its slot.
  ASSERT_TRUE(WaitUntil([&] { return pacer_.SendingQueueSize(kWebcam) == 0 && channel_.CountSsrc(kWebcam) >= queued; }));
  channel_.unsent = 0;
  pacer_.TakeMainLineBackloggedShare();
  usleep(500 * 1000);  // padding on a line that keeps up
  EXPECT_LT(pacer_.TakeMainLineBackloggedShare(), 0.25);
}

// Assistant lines stalled with sound in their queues, as behind lost
// segments on a far, lossy link, do not hold back the pictures on line 0:
// no sound waits in the pacer for a line.
TEST_F(RTPPacedSenderTest, StalledAssistantLinesDoNotHoldBackPictures) {
  AllOn();
  channel_.SetAvailableLines({1, 2, 3});
  channel_.SetStalledLines({1, 2});
  ASSERT_TRUE(pacer_.SetMaxAssistantLines(3));
  ASSERT_TRUE(pacer_.RegisterSendingInfo(kMicrophone, true, RTPPacedSender::kHighPriority));
  ASSERT_TRUE(pacer_.RegisterSendingInfo(kWebcam, false, RTPPacedSender::kLowPriority));
  ASSERT_TRUE(pacer_.SetCurrentEstimateDataRate(1000, 1500));
  for (uint32_t i = 0; i < 4; ++i) ASSERT_TRUE(PushAudio(kAudioFrameSpeech, i * 480));
  ASSERT_TRUE(WaitUntil([&] { return pacer_.SendingQueueSize(kMicrophone) == 0; }));
  for (uint32_t i = 0; i < 5; ++i) ASSERT_TRUE(PushVideo(kWebcam, i == 0 ? kVideoFrameKey : kVideoFrameDelta, 2000, i));
  ASSERT_TRUE(WaitUntil([&] { return pacer_.SendingQueueSize(kWebcam) == 0 && channel_.CountSsrc(kWebcam) >= 5; }));
  for (const auto& s : channel_.sent()) EXPECT_EQ(s.line, 0);
  channel_.SetStalledLines({});
  ASSERT_TRUE(WaitUntil([&] { return channel_.CountSsrc(kMicrophone) == 4; }));
}

// Each assistant line has a socket of its own: through a slow bottleneck
// what one holds unsent is seconds of sound. Sound then goes to the lines
// that hold next to nothing. When every assistant line holds more, it
// stays on them: bytes waiting in a socket are no path that delivers
// nothing.
TEST(RTPPacedSenderLinesTest, SoundLeavesAssistantLinesWhoseSocketsHoldUnsentBytes) {
  struct Case {
    const char* name;
    std::map<int, int> assistant_unsent;
    int main_unsent;
    std::set<int> lines;  // where the sound goes
  };
  const Case cases[] = {
      {"one holds unsent bytes", {{1, 4096}}, 0, {2}},
      {"a few bytes are no backlog", {{1, 300}, {2, 300}}, 0, {1, 2}},
      {"all assistant lines hold unsent bytes", {{1, 4096}, {2, 4096}}, 0, {1, 2}},
      {"line 0 is backlogged too", {{1, 4096}, {2, 4096}}, 64 * 1024, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingChannel channel;
    RecordingOutboundObserver observer;
    RTPPacedSender pacer;
    ASSERT_TRUE(pacer.Initailize(&channel, &observer));
    const bool on = true;
    pacer.SetLocalMediaActive(on, on, on);
    channel.SetAvailableLines({1, 2, 3});
    for (const auto& line : c.assistant_unsent) channel.SetAssistantUnsent(line.first, line.second);
    channel.unsent = c.main_unsent;
    ASSERT_TRUE(pacer.SetMaxAssistantLines(3));
    ASSERT_TRUE(pacer.RegisterSendingInfo(kMicrophone, true, RTPPacedSender::kHighPriority));
    ASSERT_TRUE(pacer.SetCurrentEstimateDataRate(1000, 1500));
    RTPTypeHeader header;
    const std::vector<uint8_t> opus(80, 0x21);
    for (uint32_t i = 0; i < 40; ++i) {
      ASSERT_TRUE(pacer.SendingOutgoingData(kMicrophone, kAudioFrameSpeech, 111, i * 480, 0, opus.data(),
                                            static_cast<unsigned int>(opus.size()), nullptr, &header));
      usleep(10 * 1000);  // a frame's pace, across several turns of the line rotation
    }
    ASSERT_TRUE(WaitUntil([&] { return channel.CountSsrc(kMicrophone) == 40; }));
    std::map<int, size_t> per_line;
    for (const auto& s : channel.sent()) {
      if (s.ssrc == kMicrophone) ++per_line[s.line];
    }
    for (int line : c.lines) EXPECT_GT(per_line[line], 0u) << "line " << line;
    for (const auto& used : per_line) {
      if (c.lines.count(used.first)) continue;
      // Another line takes only what a chosen line's full queue leaves
      // over, when its sending thread falls behind (a loaded or
      // instrumented run).
      EXPECT_LT(used.second, 20u) << "line " << used.first;
    }
    pacer.Finalize();
  }
}

// Assistant lines the relay stops acknowledging (the path behind them
// holds the sound; their sockets show nothing unsent yet) keep the sound
// through a lag a retransmission explains, and get no more once their
// oldest records have waited a second past what acknowledgements take: it
// goes on line 0, and back to them after a rest once the relay has
// acknowledged all they held.
TEST_F(RTPPacedSenderTest, SoundLeavesAssistantLinesTheRelayStopsAcknowledging) {
  AllOn();
  channel_.SetAvailableLines({1, 2, 3});
  ASSERT_TRUE(pacer_.SetMaxAssistantLines(3));
  ASSERT_TRUE(pacer_.RegisterSendingInfo(kMicrophone, true, RTPPacedSender::kHighPriority));
  ASSERT_TRUE(pacer_.SetCurrentEstimateDataRate(1000, 1500));
  std::mutex acking_mutex;
  std::set<int> acking = {0, 1, 2};
  std::atomic<bool> stop{false};
  // The relay's receive reports: the newest sound packet of each line.
  std::thread relay([&] {
    while (!stop.load()) {
      std::set<int> lines;
      {
        std::lock_guard<std::mutex> lock(acking_mutex);
        lines = acking;
      }
      std::map<int, RecordingChannel::Sent> newest;
      for (const auto& s : channel_.sent()) {
        if (s.ssrc == kMicrophone) newest[s.line] = s;
      }
      for (const auto& entry : newest) {
        if (lines.count(entry.first))
          pacer_.OnRtpPacketAct(entry.first, kMicrophone, entry.second.timestamp, entry.second.sequence_number);
      }
      usleep(20 * 1000);
    }
  });
  uint32_t pushed = 0;
  auto speak = [&](int ms) {
    for (int t = 0; t < ms; t += 10, ++pushed) {
      ASSERT_TRUE(PushAudio(kAudioFrameSpeech, pushed * 480));
      usleep(10 * 1000);
    }
  };
  auto on_line = [&](int line) {
    size_t n = 0;
    for (const auto& s : channel_.sent()) n += s.ssrc == kMicrophone && s.line == line;
    return n;
  };
  auto acknowledge = [&](std::set<int> lines) {
    std::lock_guard<std::mutex> lock(acking_mutex);
    acking = std::move(lines);
  };
  speak(500);
  EXPECT_EQ(on_line(0), 0u);
  EXPECT_GT(on_line(1), 0u);
  EXPECT_GT(on_line(2), 0u);
  acknowledge({0});
  speak(300);  // lagging, not yet stalled
  EXPECT_EQ(on_line(0), 0u);
  speak(1200);  // stalled a second after the acknowledgements stopped
  const size_t before[3] = {on_line(0), on_line(1), on_line(2)};
  speak(700);
  EXPECT_EQ(on_line(1), before[1]);
  EXPECT_EQ(on_line(2), before[2]);
  EXPECT_GT(on_line(0), before[0] + 30);
  acknowledge({0, 1, 2});
  speak(700);
  EXPECT_EQ(on_line(1), before[1]);  // resting
  speak(1500);
  EXPECT_GT(on_line(1), before[1]);
  EXPECT_GT(on_line(2), before[2]);
  stop = true;
  relay.join();
  ASSERT_TRUE(WaitUntil([&] { return channel_.CountSsrc(kMicrophone) == pushed; }));
}

TEST_F(RTPPacedSenderTest, StopsSendingWhileTheLineIsDown) {
  AllOn();
  channel_.state = ChannelState_Connecting;
  ASSERT_TRUE(pacer_.RegisterSendingInfo(kMicrophone, true, RTPPacedSender::kHighPriority));
  ASSERT_TRUE(pacer_.SetCurrentEstimateDataRate(1000, 1500));
  ASSERT_TRUE(PushAudio(kAudioFrameSpeech, 0));
  const uint64_t polls = channel_.state_polls.load();
  ASSERT_TRUE(WaitUntil([&] { return channel_.state_polls.load() > polls + 20; }));
  EXPECT_TRUE(channel_.sent().empty());
  channel_.state = ChannelState_Connected;
  ASSERT_TRUE(WaitUntil([&] { return channel_.CountSsrc(kMicrophone) == 1; }));
}

}  // namespace
}  // namespace vxrtc
