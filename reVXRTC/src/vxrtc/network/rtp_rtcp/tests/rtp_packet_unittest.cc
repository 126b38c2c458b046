#include "vxrtc/network/rtp_rtcp/rtp_packet.h"

#include <gtest/gtest.h>

#include <vector>

#include "vxrtc/network/rtp_rtcp/tests/log_capture.h"

namespace vxrtc {
namespace {

std::vector<uint8_t> Bytes(const RTPPacket& p) {
  return std::vector<uint8_t>(p.data(), p.data() + p.size());
}

RtpHeaderExtensionMap FullMap() {
  RtpHeaderExtensionMap map;
  map.RegisterByType(1, kRtpExtensionAudioLevel);
  map.RegisterByType(3, kRtpExtensionAbsoluteSendTime);
  map.RegisterByType(4, kRtpExtensionVideoRotation);
  map.RegisterByType(5, kRtpExtensionTransportSequenceNumber);
  map.RegisterByType(8, kRtpExtensionRtpStreamId);
  return map;
}

TEST(RtpPacketTest, FreshPacketAndFirstExtensionLayout) {
  const RtpHeaderExtensionMap* video = RtpHeaderExtensionMap::GetVideoExtensionMap();
  RTPPacket packet(video);
  EXPECT_EQ(12u, packet.size());
  EXPECT_EQ(0x80, packet.data()[0]);
  EXPECT_EQ(1500u, packet.capacity());

  ASSERT_TRUE(packet.SetExtension<VideoOrientation>(kVideoRotation_180));
  const std::vector<uint8_t> expected = {0x90, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                         0xBE, 0xDE, 0x00, 0x01,
                                         0x40, 0x02, 0x00, 0x00};
  EXPECT_EQ(expected, Bytes(packet));
  EXPECT_EQ(20u, packet.headers_size());

  // Same id and length again: the same area, no growth. Another length fails.
  uint8_t length = 0;
  EXPECT_EQ(packet.data() + 17, packet.AllocateRawExtension(4, 1, &length));
  EXPECT_EQ(20u, packet.size());
  testing::LogCapture log;
  EXPECT_EQ(nullptr, packet.AllocateRawExtension(4, 2, &length));
  EXPECT_TRUE(log.Contains("Length mismatch for extension id 4 type 4: expected 1. received 2"));
  // The audio level has no id in the video map.
  EXPECT_FALSE(packet.SetExtension<AudioLevel>(true, 10));
}

TEST(RtpPacketTest, BuildParseRoundTripWithEveryField) {
  const RtpHeaderExtensionMap map = FullMap();
  RTPPacket packet(&map);
  packet.SetMarker(true);
  ASSERT_TRUE(packet.SetPayloadType(111));
  packet.SetSequenceNumber(0xFFFE);
  packet.SetTimestamp(0xDEADBEEF);
  packet.SetSsrc(20000002);
  ASSERT_TRUE(packet.SetExtension<AudioLevel>(true, 33));
  ASSERT_TRUE(packet.SetExtension<AbsoluteSendTime>(int64_t{1000}));
  ASSERT_TRUE(packet.SetExtension<TransportSequenceNumber>(uint16_t{77}));
  uint8_t* payload = packet.AllocatePayload(40);
  ASSERT_NE(nullptr, payload);
  for (int i = 0; i < 40; ++i) payload[i] = static_cast<uint8_t>(i);
  ASSERT_TRUE(packet.SetPadding(7));
  EXPECT_EQ(7, packet.data()[packet.size() - 1]);
  EXPECT_TRUE(packet.data()[0] & 0x20);

  RTPPacket parsed(&map);
  ASSERT_TRUE(parsed.Parse(packet.data(), packet.size()));
  EXPECT_EQ(Bytes(packet), Bytes(parsed));
  EXPECT_EQ(40u, parsed.payload_size());
  EXPECT_EQ(7u, parsed.padding_size());
  EXPECT_EQ(39, parsed.payload()[39]);

  RTPHeader header;
  ASSERT_TRUE(parsed.GetHeader(&header));
  EXPECT_TRUE(header.marker);
  EXPECT_EQ(111, header.payload_type);
  EXPECT_EQ(0xFFFE, header.sequence_number);
  EXPECT_EQ(0xDEADBEEFu, header.timestamp);
  EXPECT_EQ(20000002u, header.ssrc);
  EXPECT_TRUE(header.has_audio_level);
  EXPECT_TRUE(header.voice_activity);
  EXPECT_EQ(33, header.audio_level);
  EXPECT_TRUE(header.has_absolute_send_time);
  EXPECT_EQ(0x040000u, header.absolute_send_time);
  EXPECT_TRUE(header.has_transport_sequence_number);
  EXPECT_EQ(77, header.transport_sequence_number);
  EXPECT_FALSE(header.has_video_rotation);
  EXPECT_EQ(7u, header.padding_length);
  EXPECT_EQ(parsed.headers_size(), header.header_length);

  testing::LogCapture log;
  EXPECT_EQ(nullptr, parsed.AllocateRawExtension(2, 1, nullptr));
  EXPECT_TRUE(log.Contains("Can't add new extension id 2 after payload was set."));
}

TEST(RtpPacketTest, ParseRefusesMalformedInput) {
  testing::LogCapture log;
  RTPPacket packet;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  const std::vector<uint8_t> base = {0x80, 100, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3};
  std::vector<uint8_t> zero_padding = base;
  zero_padding[0] |= 0x20;
  zero_padding.push_back(0);
  std::vector<uint8_t> padding_too_big = base;
  padding_too_big[0] |= 0x20;
  padding_too_big.push_back(9);
  std::vector<uint8_t> csrc_missing = base;
  csrc_missing[0] |= 0x02;
  csrc_missing.resize(19);
  std::vector<uint8_t> ext_header_cut = base;
  ext_header_cut[0] |= 0x10;
  ext_header_cut.insert(ext_header_cut.end(), {0xBE, 0xDE, 0x00});
  std::vector<uint8_t> ext_block_cut = base;
  ext_block_cut[0] |= 0x10;
  ext_block_cut.insert(ext_block_cut.end(), {0xBE, 0xDE, 0x00, 0x02, 0x10, 0x01});
  std::vector<uint8_t> version1 = base;
  version1[0] = 0x40;
  const Case cases[] = {
      {"short", std::vector<uint8_t>(base.begin(), base.end() - 1)},
      {"version", version1},
      {"zero padding", zero_padding},
      {"padding past start", padding_too_big},
      {"csrc list cut", csrc_missing},
      {"extension header cut", ext_header_cut},
      {"extension block cut", ext_block_cut},
  };
  for (const Case& c : cases) {
    packet.SetSequenceNumber(55);
    EXPECT_FALSE(packet.Parse(c.bytes.data(), c.bytes.size())) << c.what;
    EXPECT_EQ(12u, packet.size()) << c.what;
    EXPECT_EQ(0, packet.SequenceNumber()) << c.what;
  }
  EXPECT_TRUE(log.Contains("Padding was set, but padding size is zero"));
  EXPECT_TRUE(log.Contains("extension_offset > size"));
  EXPECT_TRUE(log.Contains("failed in ParseBuffer"));
}

TEST(RtpPacketTest, ParseExtensionBlocks) {
  const RtpHeaderExtensionMap map = FullMap();
  RTPPacket packet(&map);
  testing::LogCapture log;
  // Unknown profile: slots stay empty, payload begins after the block.
  const std::vector<uint8_t> other_profile = {0x90, 100, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3,
                                              0x10, 0x00, 0x00, 0x01, 0x10, 0xAA, 0, 0,
                                              0x55};
  ASSERT_TRUE(packet.Parse(other_profile.data(), other_profile.size()));
  EXPECT_TRUE(log.Contains("Unsupported rtp extension 4096"));
  EXPECT_FALSE(packet.HasRawExtension(1));
  EXPECT_EQ(20u, packet.headers_size());
  EXPECT_EQ(1u, packet.payload_size());
  EXPECT_EQ(0x55, packet.payload()[0]);

  // Padding byte, an element, then one claiming more than the block holds.
  const std::vector<uint8_t> oversized = {0x90, 100, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3,
                                          0xBE, 0xDE, 0x00, 0x02, 0x00, 0x10, 0x2A,
                                          0x3F, 0, 0, 0, 0};
  ASSERT_TRUE(packet.Parse(oversized.data(), oversized.size()));
  EXPECT_TRUE(log.Contains("Oversized rtp header extension."));
  uint8_t length = 0;
  const uint8_t* level = packet.GetRawExtension(1, &length);
  ASSERT_NE(nullptr, level);
  EXPECT_EQ(1, length);
  EXPECT_EQ(0x2A, level[0]);
  EXPECT_FALSE(packet.HasRawExtension(3));
  EXPECT_FALSE(packet.HasRawExtension(15));
  EXPECT_TRUE(log.Contains("invalid id = 15"));
}

TEST(RtpPacketTest, SetterRefusalsLeavePacketUnchanged) {
  testing::LogCapture log;
  RTPPacket packet;
  ASSERT_TRUE(packet.SetPayloadType(100));
  EXPECT_FALSE(packet.SetPayloadType(127));
  EXPECT_TRUE(log.Contains("invalid payload_type = 0x7f"));
  EXPECT_EQ(100, packet.PayloadType());
  EXPECT_FALSE(packet.SetCsrcs(std::vector<uint32_t>(16, 1)));
  EXPECT_TRUE(log.Contains("csrcs.size() = 16 is too big"));
  EXPECT_EQ(12u, packet.size());

  ASSERT_TRUE(packet.SetCsrcs({11, 22}));
  EXPECT_EQ(20u, packet.size());
  EXPECT_EQ(0x82, packet.data()[0]);
  RTPHeader header;
  header.csrcs[0] = 0xABCD;
  ASSERT_TRUE(packet.GetHeader(&header));
  EXPECT_EQ(0, header.csrc_count);
  EXPECT_EQ(0xABCDu, header.csrcs[0]);

  // Too small for the requested payload or padding.
  RTPPacket small(nullptr, 30);
  EXPECT_EQ(nullptr, small.SetPayloadSize(19));
  EXPECT_TRUE(log.Contains("Cannot set payload, not enough space in buffer."));
  ASSERT_NE(nullptr, small.SetPayloadSize(10));
  EXPECT_FALSE(small.SetPadding(9));
  EXPECT_TRUE(log.Contains("Cannot set padding size 9, only 8 bytes left in buffer."));
  EXPECT_EQ(22u, small.size());
  // A refused payload keeps the padding; an accepted one drops it.
  ASSERT_TRUE(small.SetPadding(8));
  EXPECT_EQ(nullptr, small.SetPayloadSize(19));
  EXPECT_EQ(8u, small.padding_size());
  EXPECT_EQ(30u, small.size());
  EXPECT_FALSE(log.Contains("unsync size"));
  ASSERT_NE(nullptr, small.SetPayloadSize(12));
  EXPECT_EQ(0u, small.padding_size());
  EXPECT_EQ(24u, small.size());
  EXPECT_EQ(0, small.data()[0] & 0x20);

  RTPPacket tiny(nullptr, 5);
  EXPECT_TRUE(log.Contains("capacity = 5 is not enough"));
  EXPECT_EQ(12u, tiny.size());
  // An extension needs its aligned block to fit.
  EXPECT_EQ(nullptr, tiny.AllocateRawExtension(1, 1, nullptr));
}

TEST(RtpPacketTest, CopyHeaderFromTakesHeaderOnly) {
  const RtpHeaderExtensionMap map = FullMap();
  RTPPacket source(&map);
  source.SetSequenceNumber(9);
  source.SetSsrc(20000000);
  ASSERT_TRUE(source.SetExtension<VideoOrientation>(kVideoRotation_90));
  ASSERT_NE(nullptr, source.AllocatePayload(100));
  ASSERT_TRUE(source.SetPadding(3));

  RTPPacket copy(&map);
  ASSERT_TRUE(copy.CopyHeaderFrom(source));
  EXPECT_EQ(source.headers_size(), copy.size());
  EXPECT_EQ(0, copy.data()[0] & 0x20);
  EXPECT_EQ(9, copy.SequenceNumber());
  VideoRotation rotation = kVideoRotation_0;
  EXPECT_TRUE(copy.GetExtension<VideoOrientation>(&rotation));
  EXPECT_EQ(kVideoRotation_90, rotation);

  // From itself: the header stays, payload and padding go.
  ASSERT_TRUE(source.CopyHeaderFrom(source));
  EXPECT_EQ(copy.size(), source.size());
  EXPECT_EQ(0u, source.padding_size());
  EXPECT_EQ(Bytes(copy), Bytes(source));

  RTPPacket small(nullptr, 12);
  testing::LogCapture log;
  EXPECT_FALSE(small.CopyHeaderFrom(source));
  EXPECT_TRUE(log.Contains("capacity = 12 is too small for this packet header = 20"));
}

}  // namespace
}  // namespace vxrtc
