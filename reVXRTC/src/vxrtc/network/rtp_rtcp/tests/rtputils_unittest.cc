#include "vxrtc/network/rtp_rtcp/rtputils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "vxrtc/network/rtp_rtcp/tests/log_capture.h"

namespace vxrtc {
namespace {

// One table for the wrap-around rules: sequence numbers mod 2^16 and
// timestamps mod 2^32, as RFC 3550 arithmetic orders them.
TEST(RtpUtilsTest, WrapAroundComparisons) {
  struct Seq {
    uint16_t a, b;
    bool newer;
  };
  const Seq seqs[] = {
      {1, 0, true},          {0, 1, false},        {5, 5, false},
      {0, 65535, true},      {65535, 0, false},    {10, 65530, true},
      {32767, 0, true},      {32768, 0, true},     {0, 32768, false},
      {32769, 0, false},     {100, 5100, false},   {5100, 100, true},
      {40000, 7232, true},   {7232, 40000, false},
  };
  for (const Seq& s : seqs) {
    EXPECT_EQ(s.newer, IsNewer(s.a, s.b)) << s.a << " vs " << s.b;
    EXPECT_EQ(s.newer, IsOrderPacket(s.a, s.b)) << s.a << " vs " << s.b;
  }

  struct Ts {
    uint32_t a, b;
    bool newer;
    bool order;
  };
  const Ts stamps[] = {
      {1, 0, true, true},
      {0, 0xFFFFFFFFu, true, true},
      {0xFFFFFFFFu, 0, false, false},
      {0x7FFFFFFFu, 0, true, true},
      {0x80000000u, 0, true, true},
      {0, 0x80000000u, false, true},
      {0x80000001u, 0, false, true},
      {100, 100, false, false},
      {100, 5100, false, true},
      {100, 5099, false, false},
      {4000, 100, true, true},
      // Lagging by less than 5000 ticks across the wrap is still "old".
      {0xFFFFF000u, 100, false, false},
      {0xFFFFE000u, 100, false, true},
  };
  for (const Ts& t : stamps) {
    EXPECT_EQ(t.newer, IsNewer(t.a, t.b)) << t.a << " vs " << t.b;
    EXPECT_EQ(t.order, IsOrderPacket(t.a, t.b)) << t.a << " vs " << t.b;
  }
}

TEST(RtpUtilsTest, HeaderLengthChecksEveryBoundary) {
  struct Case {
    std::vector<uint8_t> bytes;
    bool ok;
    unsigned int length;
  };
  std::vector<uint8_t> fixed(12, 0);
  fixed[0] = 0x80;
  std::vector<uint8_t> two_csrcs(20, 0);
  two_csrcs[0] = 0x82;
  std::vector<uint8_t> ext(24, 0);
  ext[0] = 0x90;
  ext[12] = 0xBE;
  ext[13] = 0xDE;
  ext[15] = 2;  // two words
  const Case cases[] = {
      {fixed, true, 12},
      {std::vector<uint8_t>(fixed.begin(), fixed.end() - 1), false, 0},
      {two_csrcs, true, 20},
      {std::vector<uint8_t>(two_csrcs.begin(), two_csrcs.end() - 1), false, 0},
      {ext, true, 24},
      {std::vector<uint8_t>(ext.begin(), ext.end() - 1), false, 0},
      {std::vector<uint8_t>(ext.begin(), ext.begin() + 15), false, 0},
  };
  for (const Case& c : cases) {
    unsigned int len = 99;
    EXPECT_EQ(c.ok, GetRtpHeaderLen(c.bytes.data(), c.bytes.size(), &len));
    if (c.ok) {
      EXPECT_EQ(c.length, len);
    }
    unsigned int validated = 99;
    EXPECT_EQ(c.ok, ValidateRtpHeader(c.bytes.data(), c.bytes.size(), &validated));
    EXPECT_EQ(c.ok ? c.length : 0u, validated);
  }
  unsigned int len = 0;
  EXPECT_FALSE(GetRtpHeaderLen(nullptr, 12, &len));
  EXPECT_FALSE(GetRtpHeaderLen(fixed.data(), 12, nullptr));
}

TEST(RtpUtilsTest, ReadsAndWritesHeaderFields) {
  uint8_t packet[12] = {};
  RtpHeader header;
  header.payload_type = 100;
  header.seq_num = 0xABCD;
  header.timestamp = 0x01020304;
  header.ssrc = 1230000005;
  ASSERT_TRUE(SetRtpHeader(packet, sizeof(packet), header));
  EXPECT_EQ(0x80, packet[0]);
  EXPECT_EQ(100, packet[1]);
  EXPECT_EQ(0xAB, packet[2]);
  EXPECT_EQ(0x04, packet[7]);

  RtpHeader read;
  ASSERT_TRUE(GetRtpHeader(packet, sizeof(packet), &read));
  EXPECT_EQ(100, read.payload_type);
  EXPECT_EQ(0xABCD, read.seq_num);
  EXPECT_EQ(0x01020304u, read.timestamp);
  EXPECT_EQ(1230000005u, read.ssrc);
  EXPECT_FALSE(GetRtpHeader(packet, 11, &read));

  header.payload_type = -1;
  EXPECT_FALSE(SetRtpHeader(packet, sizeof(packet), header));
  ASSERT_TRUE(SetRtpSsrc(packet, sizeof(packet), 7));
  uint32_t ssrc = 0;
  ASSERT_TRUE(GetRtpSsrc(packet, sizeof(packet), &ssrc));
  EXPECT_EQ(7u, ssrc);

  uint8_t rtcp[8] = {0x80, 200, 0, 1, 0, 0, 0, 9};
  uint32_t rtcp_ssrc = 0;
  EXPECT_TRUE(GetRtcpSsrc(rtcp, 8, &rtcp_ssrc));
  EXPECT_EQ(9u, rtcp_ssrc);
  rtcp[1] = 202;
  EXPECT_FALSE(GetRtcpSsrc(rtcp, 8, &rtcp_ssrc));
  EXPECT_FALSE(GetRtcpSsrc(rtcp, 7, &rtcp_ssrc));

  // 24-bit values keep the low three bytes, big-endian, at the offset.
  uint8_t three[4] = {0xEE, 0, 0, 0};
  ASSERT_TRUE(SetUint24(three, 1, 0xAB123456u));
  EXPECT_EQ(0, memcmp(three, "\xEE\x12\x34\x56", 4));
  uint32_t value = 0;
  ASSERT_TRUE(GetUint24(three, 1, &value));
  EXPECT_EQ(0x123456u, value);
  EXPECT_FALSE(GetUint24(nullptr, 0, &value));
  EXPECT_FALSE(GetUint24(three, 0, nullptr));
  EXPECT_FALSE(SetUint24(nullptr, 0, 1));
}

TEST(RtpUtilsTest, ClassifiesPackets) {
  uint8_t bytes[12] = {0x80};
  EXPECT_TRUE(IsRtpPacket(bytes, 12));
  EXPECT_FALSE(IsRtpPacket(bytes, 11));
  bytes[0] = 0xBF;
  EXPECT_TRUE(IsRtpPacket(bytes, 12));
  bytes[0] = 0x7F;
  EXPECT_FALSE(IsRtpPacket(bytes, 12));
  bytes[0] = 0xC0;
  EXPECT_FALSE(IsRtpPacket(bytes, 12));

  const uint8_t sr[4] = {0x80, 0xC8, 0, 0};
  const uint8_t not_rtcp[4] = {0x80, 0x64, 0, 0};
  EXPECT_TRUE(IsRtcpPacket(sr, 4));
  EXPECT_FALSE(IsRtcpPacket(sr, 3));
  EXPECT_FALSE(IsRtcpPacket(not_rtcp, 4));

  EXPECT_TRUE(IsValidPacket(true, sr, 4));
  EXPECT_FALSE(IsValidPacket(false, sr, 4));
  std::vector<uint8_t> big(2049, 0);
  EXPECT_FALSE(IsValidPacket(false, big.data(), 2049));
  EXPECT_TRUE(IsValidPacket(false, big.data(), 2048));
  EXPECT_TRUE(IsValidRtpPayloadType(127));
  EXPECT_FALSE(IsValidRtpPayloadType(128));
  EXPECT_FALSE(IsValidRtpPayloadType(-1));
}

TEST(RtpUtilsTest, UpdatesAbsoluteSendTime) {
  testing::LogCapture log;
  uint8_t value[3] = {1, 2, 3};
  EXPECT_FALSE(UpdateAbsSendTimeExtensionValue(value, 2, 1000000));
  EXPECT_TRUE(log.Contains("the length = 2 is not valid"));
  EXPECT_EQ(1, value[0]);

  // Seconds in 6.18 fixed point, low 24 bits. Clock values of a wall clock
  // in microseconds must not overflow on the way.
  struct Stamp {
    uint64_t time_us;
    uint8_t bytes[3];
  };
  const Stamp stamps[] = {
      {1500000, {0x06, 0x00, 0x00}},
      {1000, {0x00, 0x01, 0x06}},
      {64000000, {0x00, 0x00, 0x00}},
      {1700000001500000ull, {0x06, 0x00, 0x00}},
      {0xFFFFFFFFFFFFFFFFull, {0xB6, 0x34, 0xDA}},
  };
  for (const Stamp& s : stamps) {
    ASSERT_TRUE(UpdateAbsSendTimeExtensionValue(value, 3, s.time_us));
    EXPECT_EQ(0, memcmp(s.bytes, value, 3)) << s.time_us;
  }

  // Padding byte, id 1 (2-byte value), then id 3 (3-byte value).
  uint8_t packet[] = {0x90, 100, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2,
                      0xBE, 0xDE, 0, 2,
                      0x00, 0x11, 0xAA, 0xBB, 0x32, 0, 0, 0};
  ASSERT_TRUE(UpdateRtpAbsSendTimeExtension(packet, sizeof(packet), 3, 1000000));
  EXPECT_EQ(0x04, packet[21]);
  EXPECT_EQ(0xAA, packet[18]);
  EXPECT_FALSE(UpdateRtpAbsSendTimeExtension(packet, sizeof(packet), 5, 1000000));
  // The element reaching past the block is refused, not read.
  packet[20] = 0x3F;
  EXPECT_FALSE(UpdateRtpAbsSendTimeExtension(packet, sizeof(packet), 3, 1000000));
  packet[0] = 0x80;
  EXPECT_TRUE(UpdateRtpAbsSendTimeExtension(packet, sizeof(packet), 3, 1000000));
}

}  // namespace
}  // namespace vxrtc
