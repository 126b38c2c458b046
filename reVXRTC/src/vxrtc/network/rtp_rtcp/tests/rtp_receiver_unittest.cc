#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "testing/support/vtable_slot.h"
#include "vxrtc/media/tests/receive_test_doubles.h"
#include "vxrtc/media/tests/rtp_stream_builder.h"
#include "vxrtc/media/video/black_frame.h"
#include "vxrtc/network/rtp_rtcp/rtp_receiver.h"
#include "vxrtc/network/rtp_rtcp/rtp_receiving_queue.h"
#include "vxrtc/network/rtp_rtcp/rtp_recv_buf_queue_audio.h"
#include "vxrtc/network/rtp_rtcp/tests/log_capture.h"
#include "vxrtc/stats/statistics_center.h"

namespace vxrtc {
namespace {

using test::FakeRemoteTrack;
using test::RecordingInboundObserver;
using test::RtpStreamBuilder;
using test::RtpTestPacket;

const uint32_t kVideoSsrc = kRemoteVideoSsrcBase + 1;
const uint32_t kAudioSsrc = kRemoteAudioSsrcBase + 2;

std::vector<uint8_t> KeyFrame() { return std::vector<uint8_t>(kBlackFrame, kBlackFrame + sizeof kBlackFrame); }

// A P slice; its payload bytes are only carried, never decoded here.
std::vector<uint8_t> DeltaFrame(size_t size = 40) {
  std::vector<uint8_t> frame = {0, 0, 0, 1, 0x41, 0x9A};
  for (size_t i = frame.size(); i < size; ++i) frame.push_back(static_cast<uint8_t>(0x10 + i % 0x60));
  return frame;
}

std::unique_ptr<RTPPacket> Parse(const RtpTestPacket& source) {
  const bool audio = source.attribute.Has(CustomRtpAttribute::kAudio);
  std::unique_ptr<RTPPacket> packet(new RTPPacket(audio ? RtpHeaderExtensionMap::GetAudioExtensionMap()
                                                        : RtpHeaderExtensionMap::GetVideoExtensionMap()));
  EXPECT_TRUE(packet->Parse(source.bytes.data(), source.bytes.size()));
  packet->SetCustomAttribute(source.attribute);
  return packet;
}

TEST(ReceiveInterfacesTest, SlotOrder) {
  EXPECT_EQ(2, VtableSlot(&RtpRtcpReceiver::WantsPacket));
  EXPECT_EQ(3, VtableSlot(&RtpRtcpReceiver::OnRtpPacket));
  EXPECT_EQ(2, VtableSlot(&RemoteTrack::OnVideoFrame));
  EXPECT_EQ(3, VtableSlot(&RemoteTrack::OnAudioFrame));
  EXPECT_EQ(4, VtableSlot(&RemoteTrack::IsAudio));
  EXPECT_EQ(5, VtableSlot(&RemoteTrack::GetSsrc));
  EXPECT_EQ(6, VtableSlot(&RemoteTrack::IsValidPayloadType));
  EXPECT_EQ(7, VtableSlot(&RemoteTrack::OnUserChanged));
  EXPECT_EQ(8, VtableSlot(&RemoteTrack::EnableTrack));
  EXPECT_EQ(2, VtableSlot(&InBoundRtpMediaObserver::OnRecvRtpAudioPacket));
  EXPECT_EQ(3, VtableSlot(&InBoundRtpMediaObserver::OnRecvRtpVideoPacket));
  EXPECT_EQ(2, VtableSlot(&InBoundRtpObserver::OnRecvRtpPacket));
  EXPECT_EQ(6, VtableSlot(&InBoundRtpObserver::OnMaxDelay));
  RtpAudioFrame frame;
  EXPECT_EQ(48000u, frame.GetSampleRate());
  EXPECT_EQ(2u, frame.GetNumberOfChannels());
  EXPECT_EQ(kAudioCodecOpus, frame.GetCodecType());
}

// The jitter buffer on a clock the test moves.
class JitterBufferTest : public ::testing::Test {
 protected:
  JitterBufferTest() : buffer_(kAudioSsrc, [this] { return now_; }), builder_(kAudioSsrc, 111, 10) {}

  bool Push(uint16_t sequence_number, uint32_t timestamp, size_t payload = 20) {
    builder_.set_next_sequence_number(sequence_number);
    return buffer_.Push(Parse(builder_.Audio(std::vector<uint8_t>(payload, 0x5A), timestamp, true)));
  }
  // Sequence number of the packet given now, or -1.
  int TakeOne() {
    RTPPacket* packet = buffer_.GetEarliest();
    if (packet == nullptr) return -1;
    const int sequence_number = packet->SequenceNumber();
    buffer_.Pop();
    return sequence_number;
  }

  uint32_t now_ = 5000;
  RtpRecvBufQueueAudio buffer_;
  RtpStreamBuilder builder_;
  testing::LogCapture log_;
};

TEST_F(JitterBufferTest, RefusesPacketsOutsideTheSizeLimits) {
  // 12-byte header and 8 bytes of audio-level extension block: 260 bytes
  // of payload make 280.
  EXPECT_TRUE(Push(10, 480, 260));
  EXPECT_EQ(1u, buffer_.Size());
  EXPECT_FALSE(Push(11, 960, 261));
  EXPECT_TRUE(log_.Contains("push recv audio buffer fail. ssrc 1450000002 size 281"));
  EXPECT_FALSE(buffer_.Push(nullptr));
  EXPECT_EQ(1u, buffer_.Size());
}

TEST_F(JitterBufferTest, HoldsAfterAGapUntilAPacketWaitedTheHoldTime) {
  ASSERT_TRUE(Push(10, 4800));
  EXPECT_EQ(10, TakeOne());
  ASSERT_TRUE(Push(12, 5760));
  now_ += RtpRecvBufQueueAudio::kHoldMs - 1;
  EXPECT_EQ(-1, TakeOne());
  now_ += 1;
  EXPECT_EQ(12, TakeOne());
  // 11 is now behind what was played.
  ASSERT_TRUE(Push(11, 5280));
  EXPECT_TRUE(log_.Contains(" get the out-of-order packet ssrc 1450000002, current_sn = 11, last_sequence_number_ = 12"));
  EXPECT_TRUE(buffer_.IsEmpty());
}

TEST_F(JitterBufferTest, ReordersAndReleasesAtTheSizeLimit) {
  ASSERT_TRUE(Push(100, 48000));
  EXPECT_EQ(100, TakeOne());
  // 101 missing; 102.. arrive reordered.
  for (int i = RtpRecvBufQueueAudio::kReleaseSize + 100; i >= 102; --i) {
    ASSERT_TRUE(Push(static_cast<uint16_t>(i), 480u * i));
    if (buffer_.Size() < RtpRecvBufQueueAudio::kReleaseSize) {
      EXPECT_EQ(nullptr, buffer_.GetEarliest());
    }
  }
  ASSERT_EQ(RtpRecvBufQueueAudio::kReleaseSize - 1, buffer_.Size());
  ASSERT_TRUE(Push(301, 480u * 301));
  for (int i = 102; i <= 301; ++i) ASSERT_EQ(i, TakeOne());
  ASSERT_TRUE(Push(302, 480u * 302));
  ASSERT_TRUE(Push(302, 480u * 302));
  EXPECT_TRUE(log_.Contains("got duplicated packet of ssrc 1450000002"));
  EXPECT_EQ(1u, buffer_.Size());
}

TEST_F(JitterBufferTest, OrdersAcrossTheWraps) {
  ASSERT_TRUE(Push(65534, 0xFFFFFC40u));
  EXPECT_EQ(65534, TakeOne());
  ASSERT_TRUE(Push(0, 0x00000200u));
  ASSERT_TRUE(Push(65535, 0xFFFFFE20u));
  EXPECT_EQ(65535, TakeOne());
  EXPECT_EQ(0, TakeOne());
  EXPECT_TRUE(IsNewerAudioTimestamp(5, 0xF0000000u));
  EXPECT_FALSE(IsNewerAudioTimestamp(0xF0000000u, 5));
  EXPECT_TRUE(IsNewerAudioSequenceNumber(3, 0xFFFFFFFFu));
  EXPECT_FALSE(IsNewerAudioSequenceNumber(0x3FFF, 0xFFFFFFFFu));
}

TEST_F(JitterBufferTest, AStreamMayStartAnywhereAfterAReset) {
  // Timestamps start at a random offset; one just below the wrap is as
  // good a start as any.
  ASSERT_TRUE(Push(40000, 0xE0000000u));
  EXPECT_EQ(40000, TakeOne());
  buffer_.Reset();
  ASSERT_TRUE(Push(50000, 0xF0000000u));
  EXPECT_EQ(50000, TakeOne());
  EXPECT_FALSE(log_.Contains("out-of-order"));
}

TEST_F(JitterBufferTest, ReportsTheLongestWaitOncePerPeriod) {
  ASSERT_TRUE(Push(10, 4800));
  now_ += 70;
  EXPECT_EQ(10, TakeOne());
  EXPECT_EQ(70u, buffer_.GetMaxDelay());
  now_ += RtpRecvBufQueueAudio::kMaxDelayPeriodMs;
  ASSERT_TRUE(Push(11, 5280));
  EXPECT_EQ(11, TakeOne());
  EXPECT_TRUE(log_.Contains(" max delay of 1450000002 70"));
  EXPECT_EQ(0u, buffer_.GetMaxDelay());
}

// The receiving queues, driven directly as the receiver thread does.
class ReceivingQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    video_.Initialize(kVideoSsrc, false, &observer_);
    audio_.Initialize(kAudioSsrc, true, &observer_);
  }
  void Feed(RtpReceivingQueue& queue, const std::vector<RtpTestPacket>& packets) {
    for (const RtpTestPacket& packet : packets) ASSERT_TRUE(queue.OnProcessPacket(Parse(packet)));
  }
  std::vector<FrameType> TakeVideo() {
    std::vector<FrameType> types;
    while (!video_.IsEmpty()) types.push_back(video_.NextVideoFrame()->GetEncodedImage()->_frameType);
    return types;
  }

  RecordingInboundObserver observer_;
  RtpReceivingQueue video_;
  RtpReceivingQueue audio_;
  RtpStreamBuilder video_stream_{kVideoSsrc, 100, 65530};
  RtpStreamBuilder audio_stream_{kAudioSsrc, 111, 65534};
  testing::LogCapture log_;
};

TEST_F(ReceivingQueueTest, DeltaFramesWaitForTheFirstKeyFrame) {
  Feed(video_, video_stream_.Video(DeltaFrame(), 3000));
  EXPECT_TRUE(video_.IsEmpty());
  EXPECT_TRUE(log_.Contains("wait the key frame, but this frame: ssrc = 1230000001 pts = 3000 is not a key frame, drop it."));
  Feed(video_, video_stream_.Video(KeyFrame(), 6000, 60));
  Feed(video_, video_stream_.Video(DeltaFrame(300), 9000, 100));
  EXPECT_EQ((std::vector<FrameType>{kVideoFrameKey, kVideoFrameDelta}), TakeVideo());
  EXPECT_EQ(0u, observer_.TotalLost());
}

TEST_F(ReceivingQueueTest, AGapDropsTheFrameAndItsDependantsUntilAKeyFrame) {
  Feed(video_, video_stream_.Video(KeyFrame(), 3000, 60));
  std::vector<RtpTestPacket> broken = video_stream_.Video(DeltaFrame(400), 6000, 100);
  ASSERT_GE(broken.size(), 3u);
  broken.erase(broken.begin() + 1);
  Feed(video_, broken);
  Feed(video_, video_stream_.Video(DeltaFrame(), 9000));
  Feed(video_, video_stream_.Video(KeyFrame(), 12000, 60));
  EXPECT_EQ((std::vector<FrameType>{kVideoFrameKey, kVideoFrameKey}), TakeVideo());
  EXPECT_EQ(std::vector<uint32_t>{1}, observer_.Get(observer_.lost));
  // The broken frame's remaining packets and the dependent frame.
  EXPECT_GE(observer_.Get(observer_.dropped), static_cast<int>(broken.size() - 1));
}

TEST_F(ReceivingQueueTest, CountsLossAcrossTheWrapAndNotForALatePacket) {
  std::vector<RtpTestPacket> packets;
  for (int i = 0; i < 5; ++i) {
    packets.push_back(audio_stream_.Audio({1, 2, 3}, 480u * i, true));
  }
  // 65534, 65535, 0, 1, 2: 65535 and 0 are missing, then 65535 turns up
  // late; only the two missing ones count.
  for (int index : {0, 3, 1, 4}) {
    std::unique_ptr<RTPPacket> packet = Parse(packets[index]);
    bool lost = false;
    audio_.CheckAndSetPacketInfo(packet.get(), lost);
  }
  EXPECT_EQ(std::vector<uint32_t>{2}, observer_.Get(observer_.lost));
  EXPECT_TRUE(log_.Contains("loss_packet_count = 2 for ssrc = 1450000002"));
}

TEST_F(ReceivingQueueTest, AudioFramesCarryLevelTimeAndDiscontinuity) {
  RtpTestPacket marked = audio_stream_.Audio({9, 9, 9}, 96000, true, 33, true);
  marked.attribute.Set(CustomRtpAttribute::kDiscontinuity, true);
  Feed(audio_, {marked, audio_stream_.Audio({8}, 96480, false), audio_stream_.Audio({7, 7}, 96960, true, -1)});
  std::unique_ptr<RtpAudioFrame> first = audio_.NextAudioFrame();
  ASSERT_TRUE(first);
  EXPECT_EQ(2000, first->GetTimestampMs());
  EXPECT_EQ(33, first->GetVolume());
  EXPECT_TRUE(first->IsVoiceActive());
  EXPECT_TRUE(first->IsDiscontinuity());
  EXPECT_EQ(3u, first->GetFrameSize());
  std::unique_ptr<RtpAudioFrame> second = audio_.NextAudioFrame();
  ASSERT_TRUE(second);
  EXPECT_EQ(kAudioLevelUnknown, second->GetVolume());
  EXPECT_FALSE(second->IsVoiceActive());
  EXPECT_TRUE(log_.Contains("no audio level for ssrc =1450000002"));
  EXPECT_EQ(1, observer_.Get(observer_.dummy_dropped));
  EXPECT_TRUE(audio_.IsEmpty());
  EXPECT_EQ(nullptr, audio_.NextAudioFrame());
  EXPECT_TRUE(log_.Contains("no frame"));
  EXPECT_EQ(nullptr, audio_.NextVideoFrame());
  EXPECT_TRUE(log_.Contains("audio queue doesn't suport this function"));
  EXPECT_EQ(nullptr, video_.NextAudioFrame());
  EXPECT_TRUE(log_.Contains("video queue doesn't suport this function"));
}

TEST_F(ReceivingQueueTest, FlushRestartsTheStream) {
  Feed(video_, video_stream_.Video(KeyFrame(), 3000, 60));
  Feed(audio_, {audio_stream_.Audio({1}, 480, true)});
  video_.Flush();
  audio_.Flush();
  EXPECT_TRUE(video_.IsEmpty());
  EXPECT_TRUE(audio_.IsEmpty());
  log_.Clear();
  // A jump in numbering after a flush is a new start, not a loss.
  video_stream_.set_next_sequence_number(100);
  Feed(video_, video_stream_.Video(DeltaFrame(), 6000));
  EXPECT_TRUE(video_.IsEmpty());
  audio_stream_.set_next_sequence_number(500);
  Feed(audio_, {audio_stream_.Audio({2}, 960, true)});
  EXPECT_EQ(1u, audio_.NextAudioFrame()->GetFrameSize());
  EXPECT_TRUE(log_.Contains("received the first audio packet for ssrc = 1450000002, current_sn = 500"));
  EXPECT_TRUE(observer_.Get(observer_.lost).empty());
}

TEST_F(ReceivingQueueTest, ReadyFramesAreCappedAtAKeyFrameBoundary) {
  Feed(video_, video_stream_.Video(KeyFrame(), 0, 60));
  for (uint32_t i = 1; i < RtpReceivingQueue::kMaxReadyFrames + 10; ++i) {
    Feed(video_, video_stream_.Video(DeltaFrame(), i * 3000));
  }
  // The key frame and its dependants went; the rest wait for a key frame.
  EXPECT_TRUE(video_.IsEmpty());
  Feed(video_, video_stream_.Video(DeltaFrame(), 999000));
  EXPECT_TRUE(video_.IsEmpty());
  Feed(video_, video_stream_.Video(KeyFrame(), 1002000, 60));
  EXPECT_EQ(std::vector<FrameType>{kVideoFrameKey}, TakeVideo());
}

// The receiver with its thread.
class ReceiverTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(receiver_.Initialize(&observer_, &media_)); }
  // The receiver thread stops before the tracks and the log capture go.
  void TearDown() override { receiver_.Finalize(); }
  void Send(const std::vector<RtpTestPacket>& packets) {
    for (const RtpTestPacket& packet : packets) {
      ASSERT_TRUE(receiver_.OnRtpPacket(packet.bytes.data(), static_cast<unsigned>(packet.bytes.size()),
                                        packet.attribute));
    }
  }

  RecordingInboundObserver observer_;
  test::CountingMediaObserver media_;
  RtpRtcpReceiverImp receiver_;
  FakeRemoteTrack video_track_{kVideoSsrc, false, 100};
  FakeRemoteTrack audio_track_{kAudioSsrc, true, 111};
  RtpStreamBuilder video_stream_{kVideoSsrc, 100, 1};
  RtpStreamBuilder audio_stream_{kAudioSsrc, 111, 1};
  testing::LogCapture log_;
};

TEST_F(ReceiverTest, WantsOnlyRtpWithinTheSizeLimits) {
  const std::vector<uint8_t> packet(2049, 0x80);
  struct Case {
    bool rtcp;
    unsigned size;
    bool wanted;
  } cases[] = {{false, 12, true}, {false, 2048, true}, {false, 2049, false}, {false, 11, false}, {true, 100, false}};
  for (const Case& c : cases) EXPECT_EQ(c.wanted, receiver_.WantsPacket(c.rtcp, packet.data(), c.size)) << c.size;
  EXPECT_TRUE(log_.Contains("Dropping incoming is_rtcp = 0, packet_size = 2049"));
  RtpRtcpReceiverImp idle;
  EXPECT_FALSE(idle.WantsPacket(false, packet.data(), 100));
  EXPECT_FALSE(idle.RegisterRemoteTrack(&video_track_));
  EXPECT_TRUE(log_.Contains("non-inited"));
}

TEST_F(ReceiverTest, RoutesFramesToTheirTracksAndReportsEveryPacket) {
  ASSERT_TRUE(receiver_.RegisterRemoteTrack(&video_track_));
  ASSERT_TRUE(receiver_.RegisterRemoteTrack(&audio_track_));
  Send(video_stream_.Video(KeyFrame(), 3000, 60));
  Send({audio_stream_.Audio({1, 2}, 480, true), audio_stream_.Audio({3}, 960, true)});
  RtpStreamBuilder stranger(kRemoteVideoSsrcBase + 7, 100, 1);
  Send(stranger.Video(KeyFrame(), 3000, 60));
  ASSERT_TRUE(video_track_.WaitUntil([&] { return video_track_.video.size() == 1; }));
  ASSERT_TRUE(audio_track_.WaitUntil([&] { return audio_track_.audio.size() == 2; }));
  const size_t key_packets = video_stream_.next_sequence_number() - 1;
  ASSERT_TRUE(observer_.WaitUntil([&] { return observer_.received == static_cast<int>(2 * key_packets + 2); }));
  ASSERT_TRUE(test::PollUntil([&] { return log_.Contains("the ssrc = 1230000007 of this packet is not registered, drop it."); }));
  EXPECT_EQ(static_cast<int>(key_packets), media_.video.load());
  EXPECT_EQ(2, media_.audio.load());
}

TEST_F(ReceiverTest, SecondRegistrationKeepsTheFirstTrack) {
  FakeRemoteTrack impostor(kVideoSsrc, false, 100);
  ASSERT_TRUE(receiver_.RegisterRemoteTrack(&video_track_));
  EXPECT_TRUE(receiver_.RegisterRemoteTrack(&impostor));
  EXPECT_TRUE(log_.Contains("the ssrc = 1230000001 already registered for remote_track_map_"));
  EXPECT_TRUE(log_.Contains("the ssrc = 1230000001 already registered for receive_queue_map_"));
  Send(video_stream_.Video(KeyFrame(), 3000, 60));
  ASSERT_TRUE(video_track_.WaitUntil([&] { return video_track_.video.size() == 1; }));
  EXPECT_EQ(0u, impostor.VideoCount());
  receiver_.Finalize();
}

TEST_F(ReceiverTest, StampsUserAndStreamKindFromTheUserMap) {
  const uint32_t ssrc = kRemoteVideoSsrcBase + 3;
  FakeRemoteTrack track(ssrc, false, 100);
  ASSERT_TRUE(receiver_.RegisterRemoteTrack(&track));
  RtpStreamBuilder stream(ssrc, 100, 1);
  const unsigned ids[] = {11, 12, 13, 14};
  const StreamMediaType types[] = {kMediaTypeCameraVideo, kMediaTypeCameraVideo, kMediaTypeCameraVideo,
                                   kMediaTypeDesktopVideo};
  ASSERT_TRUE(receiver_.OnVideoUserMapChanged(ids, types, 3));
  Send(stream.Video(KeyFrame(), 3000, 60));
  ASSERT_TRUE(receiver_.OnVideoUserMapChanged(ids, types, 4));
  Send(stream.Video(KeyFrame(), 6000, 60));
  ASSERT_TRUE(track.WaitUntil([&] { return track.video.size() == 2; }));
  EXPECT_EQ(0u, track.Video()[0].user_id);
  EXPECT_EQ(1u, track.Video()[0].stream_kind);
  EXPECT_EQ(14u, track.Video()[1].user_id);
  EXPECT_EQ(2u, track.Video()[1].stream_kind);
  receiver_.Finalize();
}

TEST_F(ReceiverTest, UserChangeAndFlushResetTheQueues) {
  ASSERT_TRUE(receiver_.RegisterRemoteTrack(&video_track_));
  ASSERT_TRUE(receiver_.RegisterRemoteTrack(&audio_track_));
  Send(video_stream_.Video(KeyFrame(), 3000, 60));
  std::vector<RtpTestPacket> changed = video_stream_.Video(KeyFrame(), 6000, 60);
  changed[0].attribute.Set(CustomRtpAttribute::kUserChanged, true);
  Send(changed);
  ASSERT_TRUE(video_track_.WaitUntil([&] { return video_track_.video.size() == 2; }));
  EXPECT_TRUE(video_track_.Video()[1].user_changed);
  EXPECT_EQ(1, video_track_.UserChanges());

  Send({audio_stream_.Audio({1}, 480, true)});
  ASSERT_TRUE(audio_track_.WaitUntil([&] { return audio_track_.audio.size() == 1; }));
  ASSERT_TRUE(receiver_.FlushAllData());
  // The flush drops what is pending; send after it happened.
  ASSERT_TRUE(test::PollUntil([&] { return log_.Contains("flush all receiving queues"); }));
  Send(video_stream_.Video(DeltaFrame(), 9000));
  Send(video_stream_.Video(KeyFrame(), 12000, 60));
  ASSERT_TRUE(video_track_.WaitUntil([&] { return video_track_.video.size() == 3; }));
  EXPECT_EQ(kVideoFrameKey, video_track_.Video()[2].type);
  audio_stream_.set_next_sequence_number(900);
  Send({audio_stream_.Audio({2}, 960, true)});
  ASSERT_TRUE(audio_track_.WaitUntil([&] { return audio_track_.audio.size() == 2; }));
  EXPECT_EQ(2u, log_.Count("received the first audio packet for ssrc = 1450000002"));
}

TEST_F(ReceiverTest, UnknownPayloadTypeIsDropped) {
  ASSERT_TRUE(receiver_.RegisterRemoteTrack(&video_track_));
  RtpStreamBuilder wrong(kVideoSsrc, 101, 1);
  Send(wrong.Video(KeyFrame(), 3000, 60));
  ASSERT_TRUE(test::PollUntil([&] { return log_.Contains("receive unknown payload type = 101 for ssrc = 1230000001"); }));
  EXPECT_EQ(0u, video_track_.VideoCount());
}

// Holds the receiver thread inside its first OnVideoFrame call.
class BlockingTrack : public FakeRemoteTrack {
 public:
  BlockingTrack() : FakeRemoteTrack(kVideoSsrc, false, 100) {}
  bool OnVideoFrame(std::unique_ptr<RtpVideoFrame> frame) override {
    gate.Pass();
    return FakeRemoteTrack::OnVideoFrame(std::move(frame));
  }
  test::Gate gate;
};

TEST_F(ReceiverTest, PendingPacketsAreCapped) {
  BlockingTrack track;
  track.gate.Close();
  ASSERT_TRUE(receiver_.RegisterRemoteTrack(&track));
  Send(video_stream_.Video(KeyFrame(), 3000, 60));
  ASSERT_TRUE(track.gate.WaitForArrivals(1));
  const RtpTestPacket filler = video_stream_.Video(DeltaFrame(), 6000)[0];
  for (size_t i = 0; i < RtpRtcpReceiverImp::kMaxPendingPackets; ++i) {
    ASSERT_TRUE(receiver_.OnRtpPacket(filler.bytes.data(), static_cast<unsigned>(filler.bytes.size()),
                                      filler.attribute));
  }
  EXPECT_FALSE(receiver_.OnRtpPacket(filler.bytes.data(), static_cast<unsigned>(filler.bytes.size()),
                                     filler.attribute));
  EXPECT_TRUE(log_.Contains("too many pending packets (4096), drop this one of ssrc = 1230000001"));
  EXPECT_EQ(1, observer_.Get(observer_.dropped));
  track.gate.Open();
  ASSERT_TRUE(track.WaitUntil([&] { return track.video.size() == 2; }));
  receiver_.Finalize();
}

// Keeps the accumulated inbound record of one SSRC from each document.
class InboundRecordWatcher : public StatiscsCenterObserver, public test::Waitable {
 public:
  explicit InboundRecordWatcher(uint32_t ssrc) : ssrc_(ssrc) {}
  void OnUpdateStatiscsInfo(const Json::Value* stats) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Find(*stats);
    Notify();
  }
  Json::Value record;

 private:
  void Find(const Json::Value& value) {
    if (value.isObject() && value.get("type", "").asString() == "accumulated_in_bound_rtp_stats" &&
        value.get("ssrc", 0).asUInt() == ssrc_) {
      record = value;
      return;
    }
    if (value.isObject() || value.isArray()) {
      for (const Json::Value& child : value) Find(child);
    }
  }
  uint32_t ssrc_;
};

TEST(ReceiverStatisticsTest, TheStatisticsCenterCountsTheLossAndTheDrops) {
  InboundRecordWatcher watcher(kVideoSsrc);
  StatiscsCenter center;
  ASSERT_TRUE(center.Initialize(&watcher));
  RtpRtcpReceiverImp receiver;
  FakeRemoteTrack track(kVideoSsrc, false, 100);
  ASSERT_TRUE(receiver.Initialize(&center, nullptr));
  ASSERT_TRUE(receiver.RegisterRemoteTrack(&track));
  RtpStreamBuilder stream(kVideoSsrc, 100, 1);
  std::vector<RtpTestPacket> packets = stream.Video(KeyFrame(), 3000, 60);
  std::vector<RtpTestPacket> broken = stream.Video(DeltaFrame(200), 6000, 60);
  ASSERT_GE(broken.size(), 3u);
  packets.insert(packets.end(), broken.begin(), broken.begin() + 1);
  packets.insert(packets.end(), broken.begin() + 2, broken.end());
  for (const RtpTestPacket& packet : packets) {
    ASSERT_TRUE(receiver.OnRtpPacket(packet.bytes.data(), static_cast<unsigned>(packet.bytes.size()), packet.attribute));
  }
  // The receiver thread reports the loss before the drops that follow it.
  ASSERT_TRUE(watcher.WaitUntil([&] {
    return watcher.record.get("drop_rtp_packet_count", 0).asUInt() == broken.size() - 2;
  })) << watcher.record.toStyledString();
  receiver.Finalize();
  center.Finalize();
  EXPECT_EQ(1u, watcher.record["lost_rtp_packet_count"].asUInt());
  EXPECT_EQ(packets.size(), watcher.record["recv_rtp_packet_count"].asUInt());
}

TEST(ReceiverParseTest, RefusesWhatDoesNotParse) {
  testing::LogCapture log;
  RecordingInboundObserver observer;
  RtpRtcpReceiverImp receiver;
  EXPECT_FALSE(receiver.OnRtpPacket(nullptr, 0, CustomRtpAttribute()));
  ASSERT_TRUE(receiver.Initialize(&observer, nullptr));
  // Announces a CSRC list and an extension block that are not there.
  const uint8_t truncated[] = {0x93, 100, 0, 1, 0, 0, 0, 1, 0x49, 0x50, 0x66, 0x81, 0, 0};
  EXPECT_FALSE(receiver.OnRtpPacket(truncated, sizeof truncated, CustomRtpAttribute()));
  EXPECT_TRUE(log.Contains("failed to rtp_packet->Parse"));
  EXPECT_EQ(0, observer.Get(observer.received));
}

}  // namespace
}  // namespace vxrtc
