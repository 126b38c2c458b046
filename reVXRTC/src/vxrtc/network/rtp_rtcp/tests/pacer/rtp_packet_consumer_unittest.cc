#include "vxrtc/network/rtp_rtcp/rtp_packet_consumer.h"

#include <gtest/gtest.h>

#include <vector>

#include "testing/support/vtable_slot.h"
#include "vxrtc/network/rtp_rtcp/rtp_paced_sender.h"
#include "vxrtc/network/rtp_rtcp/tests/log_capture.h"
#include "vxrtc/network/rtp_rtcp/tests/pacer/pacer_test_doubles.h"

namespace vxrtc {
namespace {

std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i);
  return v;
}

TEST(RtpPacketQueueTest, GrowthReuseAndTrim) {
  RTP_PACKET_QUEUE q;
  EXPECT_EQ(q.capacity(), 512u);
  CustomRtpAttribute a;
  a.attribute_bits = 0x85;
  a.user_id = 77;
  // Empty: grows by the record's own size.
  const std::vector<uint8_t> big = Bytes(1000, 1);
  ASSERT_TRUE(q.push_back(big.data(), 1000, a));
  EXPECT_EQ(q.capacity(), 512u + 1012u);
  // Not empty: doubles once; a record beyond that does not fit.
  const std::vector<uint8_t> small = Bytes(600, 2);
  ASSERT_TRUE(q.push_back(small.data(), 600, a));
  EXPECT_EQ(q.capacity(), 2u * 1524u);
  const std::vector<uint8_t> huge = Bytes(10000, 3);
  EXPECT_FALSE(q.push_back(huge.data(), 10000, a));
  EXPECT_EQ(q.count(), 2u);

  // A too small buffer gets the length and leaves the record.
  std::vector<uint8_t> out(100);
  unsigned int size = 0;
  CustomRtpAttribute got;
  EXPECT_FALSE(q.pop_front(out.data(), 100, size, got));
  EXPECT_EQ(size, 1000u);
  out.resize(size);
  ASSERT_TRUE(q.pop_front(out.data(), size, size, got));
  EXPECT_EQ(out, big);
  EXPECT_EQ(got.attribute_bits, 0x85u);
  EXPECT_EQ(got.user_id, 77u);
  ASSERT_TRUE(q.pop_front(out.data(), 1000, size, got));
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + size), small);
  EXPECT_FALSE(q.pop_front(out.data(), 1000, size, got));
  EXPECT_EQ(size, 0u);

  // Beyond 256 KiB it grows in 256 KiB steps; once drained above 1 MiB it
  // is trimmed back to 256 KiB.
  const std::vector<uint8_t> block = Bytes(60000, 4);
  while (q.capacity() <= 0x100000) {
    const size_t before = q.capacity();
    const bool empty = q.count() == 0;
    ASSERT_TRUE(q.push_back(block.data(), 60000, a));
    if (q.capacity() == before) continue;
    const size_t grown = empty ? before + 60012 : before <= 0x40000 ? 2 * before : before + 0x40000;
    EXPECT_EQ(q.capacity(), grown);
  }
  out.resize(60000);
  while (q.count() > 0) ASSERT_TRUE(q.pop_front(out.data(), 60000, size, got));
  EXPECT_EQ(q.capacity(), 0x40000u);
}

TEST(RtpPacketConsumerTest, SendsInOrderRetriesAndGivesUpOnFailure) {
  testing::LogCapture log;
  test::RecordingChannel channel;
  RtpPacketConsumer consumer;
  EXPECT_FALSE(consumer.PushRtpPacket(nullptr, 0, CustomRtpAttribute()));
  EXPECT_TRUE(log.Contains("non-inited"));
  ASSERT_TRUE(consumer.Initialize(&channel, 2));
  channel.busy_rounds = 3;  // the socket's buffer is full three times
  for (uint8_t i = 0; i < 20; ++i) {
    const std::vector<uint8_t> packet = Bytes(20 + i * 50, i);
    CustomRtpAttribute a;
    a.attribute_bits = i;
    ASSERT_TRUE(consumer.PushRtpPacket(packet.data(), static_cast<unsigned int>(packet.size()), a));
  }
  ASSERT_TRUE(test::WaitUntil([&] { return channel.sent().size() == 20; }));
  const auto sent = channel.sent();
  for (uint8_t i = 0; i < 20; ++i) {
    EXPECT_EQ(sent[i].line, 2);
    EXPECT_EQ(sent[i].bytes, Bytes(20 + i * 50, i));
    EXPECT_EQ(sent[i].attribute.attribute_bits, i);
  }
  channel.fail = true;
  const std::vector<uint8_t> lost = Bytes(40, 9);
  ASSERT_TRUE(consumer.PushRtpPacket(lost.data(), 40, CustomRtpAttribute()));
  unsigned int size = 0;
  uint64_t pushed = 0, sent_count = 0;
  ASSERT_TRUE(test::WaitUntil([&] {
    consumer.QueueSizeStatistics(size, pushed, sent_count);
    return sent_count == 21;
  }));
  EXPECT_EQ(pushed, 21u);
  EXPECT_EQ(size, 0u);
  EXPECT_TRUE(log.Contains("failed in channel_->SendRTPData for 2 port"));
  ASSERT_TRUE(consumer.Finalize());
  consumer.QueueSizeStatistics(size, pushed, sent_count);
  EXPECT_EQ(pushed + sent_count, 0u);
}

}  // namespace
}  // namespace vxrtc

namespace vxrtc {
namespace {

// The tracks and the conductor reach these through their bases' slots.
TEST(PacerLayoutTest, RunnableSlotsAndRecords) {
  EXPECT_EQ(VtableSlot(&vx_utility::Runnable::Run), 2);
  EXPECT_EQ(VtableSlot(&vx_utility::Runnable::Stop), 3);
  EXPECT_EQ(VtableSlot(&RTPPacedSender::Run), 2);
  EXPECT_EQ(VtableSlot(&RTPPacedSender::Stop), 3);
  EXPECT_EQ(VtableSlot(&RtpPacketConsumer::Run), 2);
  EXPECT_EQ(VtableSlot(&RtpPacketConsumer::Stop), 3);
  static_assert(sizeof(RtpSentInfo) == 8, "timestamp and sequence number");
  static_assert(sizeof(CustomRtpAttribute) == 8, "the 8 bytes of a queue record's attribute");
  static_assert(RTP_PACKET_QUEUE::kRecordHeaderSize == 4 + sizeof(CustomRtpAttribute), "length, attribute");
}

}  // namespace
}  // namespace vxrtc
