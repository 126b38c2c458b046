#include "vxrtc/network/rtp_rtcp/rtcp_packet.h"

#include <gtest/gtest.h>

#include <vector>

#include "vxrtc/network/rtp_rtcp/rtputils.h"
#include "vxrtc/network/rtp_rtcp/tests/log_capture.h"

namespace vxrtc {
namespace {

// A receiver report without report blocks: header plus sender SSRC. The
// length it claims can be made wrong to reach the mismatch paths.
class EmptyReceiverReport : public rtcp::RtcpPacket {
 public:
  explicit EmptyReceiverReport(size_t claimed_length) : claimed_length_(claimed_length) {}

  size_t BlockLength() const override { return claimed_length_; }
  bool Create(uint8_t* packet, size_t* index, size_t max_length,
              PacketReadyCallback* callback) const override {
    if (*index + 8 > max_length && !OnBufferFull(packet, index, callback)) return false;
    if (!CreateHeader(0, 201, HeaderLength(), packet, index)) return false;
    SetUint32(packet, static_cast<unsigned>(*index), 20000000);
    *index += 4;
    return true;
  }
  size_t Header() const { return HeaderLength(); }
  static bool Header(size_t count, size_t length) {
    uint8_t buffer[4];
    size_t pos = 0;
    return CreateHeader(count, 200, length, buffer, &pos);
  }

 private:
  size_t claimed_length_;
};

class Collector : public rtcp::RtcpPacket::PacketReadyCallback {
 public:
  void OnPacketReady(uint8_t* data, size_t length) override {
    packets.emplace_back(data, data + length);
  }
  std::vector<std::vector<uint8_t>> packets;
};

TEST(RtcpPacketTest, BuildsAndChecksLengths) {
  testing::LogCapture log;
  vx_utility::RawBuffer buffer;
  ASSERT_TRUE(EmptyReceiverReport(8).Build(&buffer));
  const std::vector<uint8_t> expected = {0x80, 201, 0, 1, 0x01, 0x31, 0x2D, 0x00};
  EXPECT_EQ(expected, std::vector<uint8_t>(buffer.data, buffer.data + buffer.size));
  EXPECT_TRUE(IsRtcpPacket(buffer.data, buffer.size));

  EXPECT_FALSE(EmptyReceiverReport(12).Build(&buffer));
  EXPECT_TRUE(log.Contains("BlockLength mispredicted size used by Create"));
  EXPECT_EQ(0u, EmptyReceiverReport(0).Header());
  EXPECT_TRUE(log.Contains("BlockLength is zero"));
  EXPECT_EQ(0u, EmptyReceiverReport(10).Header());
  EXPECT_TRUE(log.Contains("Padding not supported"));
  EXPECT_FALSE(EmptyReceiverReport::Header(32, 1));
  EXPECT_TRUE(log.Contains("count_or_format = 31 is too big"));
  EXPECT_FALSE(EmptyReceiverReport::Header(0, 0x10000));
  EXPECT_TRUE(log.Contains("block_length = 65536 is too big"));

  Collector collector;
  uint8_t external[16];
  ASSERT_TRUE(EmptyReceiverReport(8).BuildExternalBuffer(external, sizeof(external), &collector));
  ASSERT_EQ(1u, collector.packets.size());
  EXPECT_EQ(expected, collector.packets[0]);
  EXPECT_FALSE(EmptyReceiverReport(8).BuildExternalBuffer(external, sizeof(external), nullptr));
  EXPECT_TRUE(log.Contains("Fragmentation not supported."));
}

}  // namespace
}  // namespace vxrtc
