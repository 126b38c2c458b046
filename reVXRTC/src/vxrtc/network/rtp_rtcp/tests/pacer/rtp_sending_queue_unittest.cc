#include "vxrtc/network/rtp_rtcp/rtp_sending_queue.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "vxrtc/network/rtp_rtcp/rtp_header_extensions.h"
#include "vxrtc/network/rtp_rtcp/rtp_video_frame.h"
#include "vxrtc/network/rtp_rtcp/tests/log_capture.h"
#include "vxrtc/network/rtp_rtcp/tests/pacer/h264_frames.h"

namespace vxrtc {
namespace {

using test::DeltaFrame;
using test::H264Frame;
using test::KeyFrame;

constexpr uint32_t kWebcam = 20000000;
constexpr uint32_t kMicrophone = 20000002;

bool PushVideo(RTPSendingQueue& queue, const H264Frame& frame, FrameType type, uint32_t timestamp) {
  RTPTypeHeader header;
  header.Video.rotation = kVideoRotation_90;
  return queue.ProcessOutgoingData(type, 100, timestamp, 0, frame.bytes.data(),
                                   static_cast<uint32_t>(frame.bytes.size()), frame.fragmentation.get(), &header);
}

bool PushAudio(RTPSendingQueue& queue, FrameType type, uint32_t timestamp, uint8_t level, bool voice) {
  RTPTypeHeader header;
  header.Audio.audioLevel = level;
  header.Audio.voiceActivity = voice;
  const std::vector<uint8_t> opus(60, 0x11);
  return queue.ProcessOutgoingData(type, 111, timestamp, 0, opus.data(), static_cast<uint32_t>(opus.size()),
                                   nullptr, &header);
}

std::vector<std::unique_ptr<RTPPacket>> Drain(RTPSendingQueue& queue) {
  std::vector<std::unique_ptr<RTPPacket>> out;
  while (!queue.IsEmpty()) out.push_back(queue.NextPacket());
  return out;
}

uint32_t Bits(const RTPPacket& p) {
  return p.custom_attribute().attribute_bits &
         (CustomRtpAttribute::kEncrypted | CustomRtpAttribute::kKeyFrame | CustomRtpAttribute::kSpeech |
          CustomRtpAttribute::kFirstPacket | CustomRtpAttribute::kAudio);
}

TEST(RTPSendingQueueTest, VideoFramesAreNumberedMarkedAndOffset) {
  RTPSendingQueue queue;
  ASSERT_TRUE(queue.Initialize(kWebcam, false));
  const H264Frame key = KeyFrame(1200);
  const H264Frame delta = DeltaFrame(700);
  ASSERT_TRUE(PushVideo(queue, key, kVideoFrameKey, 3000));
  ASSERT_TRUE(PushVideo(queue, delta, kVideoFrameDelta, 6000));
  std::vector<std::unique_ptr<RTPPacket>> packets = Drain(queue);
  ASSERT_GE(packets.size(), 5u);

  const uint16_t first_seq = packets[0]->SequenceNumber();
  EXPECT_NE(first_seq, 0);
  const uint32_t offset = packets[0]->Timestamp() - 3000;
  const uint32_t E = CustomRtpAttribute::kEncrypted, K = CustomRtpAttribute::kKeyFrame,
                 F = CustomRtpAttribute::kFirstPacket;
  bool in_delta = false;
  for (size_t i = 0; i < packets.size(); ++i) {
    const RTPPacket& p = *packets[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(p.SequenceNumber(), static_cast<uint16_t>(first_seq + i));
    EXPECT_EQ(p.Ssrc(), kWebcam);
    EXPECT_EQ(p.PayloadType(), 100);
    EXPECT_LE(p.size(), 500u);
    VideoRotation rotation = kVideoRotation_0;
    ASSERT_TRUE(p.GetExtension<VideoOrientation>(&rotation));
    EXPECT_EQ(rotation, kVideoRotation_90);
    const bool first_of_frame = i == 0 || packets[i - 1]->Marker();
    if (i > 0 && packets[i - 1]->Marker()) in_delta = true;
    EXPECT_EQ(p.Timestamp(), (in_delta ? 6000u : 3000u) + offset);
    const uint32_t expected = in_delta ? (first_of_frame ? F : 0) : (first_of_frame ? (E | K | F) : K);
    EXPECT_EQ(Bits(p), expected);
  }
  EXPECT_TRUE(packets.back()->Marker());
  EXPECT_TRUE(in_delta);

  unsigned int size = 0;
  uint64_t pushed = 0, popped = 0;
  queue.QueueSizeStatistics(size, pushed, popped);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(pushed, packets.size());
  EXPECT_EQ(popped, packets.size());
}

TEST(RTPSendingQueueTest, AudioPacketsCarryLevelAndSpeechBits) {
  RTPSendingQueue queue;
  ASSERT_TRUE(queue.Initialize(kMicrophone, true));
  ASSERT_TRUE(PushAudio(queue, kAudioFrameSpeech, 480, 12, true));
  ASSERT_TRUE(PushAudio(queue, kAudioFrameCN, 960, 127, false));
  std::vector<std::unique_ptr<RTPPacket>> packets = Drain(queue);
  ASSERT_EQ(packets.size(), 2u);
  const uint32_t E = CustomRtpAttribute::kEncrypted, K = CustomRtpAttribute::kKeyFrame,
                 S = CustomRtpAttribute::kSpeech, A = CustomRtpAttribute::kAudio;
  EXPECT_EQ(Bits(*packets[0]), E | K | S | A);
  EXPECT_EQ(Bits(*packets[1]), E | A);
  EXPECT_EQ(packets[1]->Timestamp() - packets[0]->Timestamp(), 480u);
  for (int i = 0; i < 2; ++i) {
    bool voice = !i;
    uint8_t level = 0;
    ASSERT_TRUE(packets[i]->GetExtension<AudioLevel>(&voice, &level));
    EXPECT_EQ(voice, i == 0);
    EXPECT_EQ(level, i == 0 ? 12 : 127);
    EXPECT_EQ(packets[i]->payload_size(), 60u);
    EXPECT_EQ(packets[i]->SequenceNumber(), 0);  // the pacer numbers the microphone
  }
}

TEST(RTPSendingQueueTest, FlushUnsendKeepsTheFrameInProgressAndWaitsForAKeyFrame) {
  testing::LogCapture log;
  RTPSendingQueue queue;
  ASSERT_TRUE(queue.Initialize(kWebcam, false));
  ASSERT_TRUE(PushVideo(queue, DeltaFrame(1400), kVideoFrameDelta, 1));  // 3 FU-A packets
  ASSERT_TRUE(PushVideo(queue, DeltaFrame(1400), kVideoFrameDelta, 2));
  ASSERT_EQ(queue.QueueSize(), 6u);
  std::unique_ptr<RTPPacket> sent = queue.NextPacket();
  ASSERT_TRUE(queue.FlushQueueUnsend());
  EXPECT_EQ(queue.QueueSize(), 2u);  // the rest of the frame being sent
  EXPECT_TRUE(log.Contains("ssrc_ = 20000000, remain size = 1"));

  EXPECT_TRUE(PushVideo(queue, DeltaFrame(300), kVideoFrameDelta, 3));  // accepted, dropped
  EXPECT_EQ(queue.QueueSize(), 2u);
  ASSERT_TRUE(PushVideo(queue, KeyFrame(1400), kVideoFrameKey, 4));
  EXPECT_TRUE(log.Contains("ssrc_ = 20000000, release stuck_p_"));
  ASSERT_TRUE(PushVideo(queue, DeltaFrame(300), kVideoFrameDelta, 5));
  std::vector<std::unique_ptr<RTPPacket>> rest = Drain(queue);
  ASSERT_EQ(rest.size(), 2u + 4u + 1u);
  EXPECT_TRUE(rest[1]->Marker());
  EXPECT_EQ(Bits(*rest[2]), CustomRtpAttribute::kEncrypted | CustomRtpAttribute::kKeyFrame |
                                CustomRtpAttribute::kFirstPacket);
  // The flushed frame had its three numbers; the delta frame dropped before
  // packetizing took none.
  EXPECT_EQ(rest[2]->SequenceNumber(), static_cast<uint16_t>(rest[1]->SequenceNumber() + 4));
}

TEST(RTPSendingQueueTest, PopPacketDropsToTheNextKeyFrameStart) {
  testing::LogCapture log;
  RTPSendingQueue video;
  ASSERT_TRUE(video.Initialize(kWebcam, false));
  ASSERT_TRUE(PushVideo(video, DeltaFrame(1400), kVideoFrameDelta, 1));  // packets 1-3
  ASSERT_TRUE(PushVideo(video, DeltaFrame(900), kVideoFrameDelta, 2));   // 4-5
  ASSERT_TRUE(PushVideo(video, DeltaFrame(200), kVideoFrameDelta, 3));   // 6: a delta start
  ASSERT_TRUE(PushVideo(video, DeltaFrame(200), kVideoFrameDelta, 4));   // 7
  ASSERT_TRUE(PushVideo(video, KeyFrame(400), kVideoFrameKey, 5));       // 8: one STAP-A
  ASSERT_EQ(video.QueueSize(), 8u);
  ASSERT_TRUE(video.PopPacket(5));
  EXPECT_EQ(video.QueueSize(), 1u);
  EXPECT_TRUE(log.Contains("drop video sending queue data, drop size = 7"));
  std::unique_ptr<RTPPacket> head = video.NextPacket();
  EXPECT_TRUE(head->custom_attribute().Has(CustomRtpAttribute::kKeyFrame));

  RTPSendingQueue audio;
  ASSERT_TRUE(audio.Initialize(kMicrophone, true));
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(PushAudio(audio, kAudioFrameSpeech, i * 480, 0, true));
  ASSERT_TRUE(audio.PopPacket(5));
  EXPECT_EQ(audio.QueueSize(), 25u);
  ASSERT_TRUE(audio.PopPacket(50));
  EXPECT_TRUE(audio.IsEmpty());
  EXPECT_FALSE(audio.PopPacket(1));
  EXPECT_TRUE(log.Contains("no packet available"));
}

TEST(RTPSendingQueueTest, AFrameFailingHalfWayLeavesNothingQueued) {
  testing::LogCapture log;
  RTPSendingQueue queue;
  ASSERT_TRUE(queue.Initialize(kWebcam, false));
  ASSERT_TRUE(PushVideo(queue, DeltaFrame(200), kVideoFrameDelta, 1));
  const uint16_t before = queue.NextPacket()->SequenceNumber();
  // A larger packet size than a packet holds: the first NAL unit fits, the
  // second does not.
  ASSERT_TRUE(queue.SetMaxPacketSize(3000));
  const H264Frame frame = test::MakeH264Frame({{1, 1300}, {1, 2000}});
  RTPTypeHeader header;
  EXPECT_FALSE(queue.ProcessOutgoingData(kVideoFrameDelta, 100, 2, 0, frame.bytes.data(),
                                         static_cast<uint32_t>(frame.bytes.size()), frame.fragmentation.get(),
                                         &header));
  EXPECT_TRUE(log.Contains("failed in packetizer->NextPacke"));
  EXPECT_TRUE(log.Contains("failed ProcessVideoData"));
  EXPECT_TRUE(queue.IsEmpty());
  ASSERT_TRUE(queue.SetMaxPacketSize(500));
  ASSERT_TRUE(PushVideo(queue, DeltaFrame(200), kVideoFrameDelta, 3));
  EXPECT_EQ(queue.NextPacket()->SequenceNumber(), static_cast<uint16_t>(before + 1));
}

TEST(RTPSendingQueueTest, Refusals) {
  testing::LogCapture log;
  RTPSendingQueue queue;
  RTPTypeHeader header;
  const uint8_t byte = 0;
  EXPECT_FALSE(queue.ProcessOutgoingData(kVideoFrameKey, 100, 0, 0, &byte, 1, nullptr, &header));
  EXPECT_TRUE(log.Contains("non-init"));
  EXPECT_EQ(queue.NextPacket(), nullptr);
  ASSERT_TRUE(queue.Initialize(kWebcam, false));
  const H264Frame empty = DeltaFrame(10);
  EXPECT_FALSE(queue.ProcessOutgoingData(kVideoFrameDelta, 100, 0, 0, empty.bytes.data(), 0,
                                         empty.fragmentation.get(), &header));
  EXPECT_FALSE(queue.ProcessOutgoingData(kVideoFrameDelta, 100, 0, 0, empty.bytes.data(), 1,
                                         empty.fragmentation.get(), nullptr));
  EXPECT_FALSE(queue.ProcessOutgoingData(kVideoFrameDelta, 100, 0, 0, empty.bytes.data(),
                                         static_cast<uint32_t>(empty.bytes.size()), nullptr, &header));
  EXPECT_TRUE(log.Contains("failed in packetizer->SetPayloadData"));
  EXPECT_TRUE(queue.IsEmpty());
  ASSERT_TRUE(PushVideo(queue, empty, kVideoFrameDelta, 0));
  ASSERT_TRUE(queue.FlushQueue());
  unsigned int size = 1;
  uint64_t pushed = 1, popped = 1;
  queue.QueueSizeStatistics(size, pushed, popped);
  EXPECT_EQ(size + pushed + popped, 0u);
}

TEST(RtpVideoFrameTest, ImagePointsAtTheBufferWithHeadroom) {
  RtpVideoFrame frame;
  EncodedImage image;
  image._timeStamp = 90000;
  image._frameType = kVideoFrameKey;
  ASSERT_TRUE(frame.SetEncodedImage(&image));
  const uint8_t bytes[5] = {0, 0, 0, 1, 0x65};
  ASSERT_TRUE(frame.GetBuffer()->AppendData(bytes, 5));
  EncodedImage* out = frame.GetEncodedImage();
  EXPECT_EQ(out->_timeStamp, 90000u);
  EXPECT_EQ(out->_frameType, kVideoFrameKey);
  EXPECT_EQ(out->_buffer, frame.GetBuffer()->data);
  EXPECT_EQ(out->_length, 5u);
  EXPECT_EQ(out->_size, 13u);
  EXPECT_GE(frame.GetBuffer()->capacity, 13u);
  EXPECT_FALSE(frame.IsUserChanged());
  EXPECT_TRUE(frame.SetIFrameOnly(true));
  EXPECT_TRUE(frame.IsIFrameOnly());
}

}  // namespace
}  // namespace vxrtc
