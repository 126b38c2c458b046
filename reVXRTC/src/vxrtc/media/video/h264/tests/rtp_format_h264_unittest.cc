#include "vxrtc/media/video/h264/rtp_format_h264.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "vxrtc/network/rtp_rtcp/rtp_packet.h"
#include "vxrtc/network/rtp_rtcp/tests/log_capture.h"

namespace vxrtc {
namespace {

// A picture of NAL units (no start codes) with its fragmentation header.
struct Picture {
  explicit Picture(const std::vector<size_t>& sizes, uint8_t header = 0x41) {
    fragmentation.VerifyAndAllocateFragmentationHeader(static_cast<uint16_t>(sizes.size()));
    for (size_t i = 0; i < sizes.size(); ++i) {
      fragmentation.fragmentationOffset[i] = bytes.size();
      fragmentation.fragmentationLength[i] = sizes[i];
      for (size_t j = 0; j < sizes[i]; ++j) {
        bytes.push_back(j == 0 ? header : static_cast<uint8_t>(i * 31 + j));
      }
    }
  }
  std::vector<uint8_t> bytes;
  RTPFragmentationHeader fragmentation;
};

struct Emitted {
  std::vector<uint8_t> payload;
  bool marker;
};

std::vector<Emitted> Drain(RtpPacketizerH264* packetizer,
                           size_t capacity = RTPPacket::kDefaultPacketSize) {
  std::vector<Emitted> out;
  bool last = false;
  while (!last) {
    RTPPacket packet(nullptr, capacity);
    if (!packetizer->NextPacket(&packet, &last)) break;
    out.push_back({std::vector<uint8_t>(packet.payload(), packet.payload() + packet.payload_size()),
                   packet.Marker()});
  }
  return out;
}

TEST(RtpPacketizerH264Test, StapAThenBalancedFuA) {
  Picture picture({20, 30, 1500}, 0x65);
  RtpPacketizerH264 packetizer(1200, NonInterleaved);
  ASSERT_TRUE(packetizer.SetPayloadData(picture.bytes.data(), picture.bytes.size(),
                                        &picture.fragmentation));
  const std::vector<Emitted> packets = Drain(&packetizer);
  ASSERT_EQ(3u, packets.size());
  ASSERT_EQ(55u, packets[0].payload.size());
  EXPECT_EQ(0x78, packets[0].payload[0]);  // F/NRI of the first unit, type 24
  EXPECT_EQ(0, packets[0].payload[1]);
  EXPECT_EQ(20, packets[0].payload[2]);
  EXPECT_EQ(0, packets[0].payload[23]);
  EXPECT_EQ(30, packets[0].payload[24]);
  EXPECT_EQ(2u + 750, packets[1].payload.size());
  EXPECT_EQ(2u + 749, packets[2].payload.size());
  EXPECT_EQ(0x7C, packets[1].payload[0]);
  EXPECT_EQ(0x85, packets[1].payload[1]);
  EXPECT_EQ(0x45, packets[2].payload[1]);
  EXPECT_FALSE(packets[0].marker);
  EXPECT_FALSE(packets[1].marker);
  EXPECT_TRUE(packets[2].marker);
  // The FU-A pieces carry the NAL unit without its header byte, in order.
  const auto third_unit = picture.bytes.begin() + 51;
  EXPECT_TRUE(std::equal(packets[1].payload.begin() + 2, packets[1].payload.end(), third_unit));
  EXPECT_TRUE(std::equal(packets[2].payload.begin() + 2, packets[2].payload.end(),
                         third_unit + 750, picture.bytes.end()));
}

TEST(RtpPacketizerH264Test, AggregationBoundaries) {
  struct Case {
    std::vector<size_t> sizes;
    size_t max_payload;
    std::vector<size_t> payload_sizes;
  };
  const Case cases[] = {
      // One unit that fits: a single NAL unit packet.
      {{100}, 1200, {100}},
      // Second unit needs 5 extra bytes: 1 + 2 + 50 + 2 + 45 = 100.
      {{50, 45}, 100, {100}},
      {{50, 46}, 100, {50, 46}},
      // Third unit needs 2 extra bytes.
      {{30, 30, 33}, 100, {1 + 2 + 30 + 2 + 30 + 2 + 33}},
      {{30, 30, 34}, 100, {1 + 2 + 30 + 2 + 30, 34}},
  };
  for (const Case& c : cases) {
    Picture picture(c.sizes);
    RtpPacketizerH264 packetizer(c.max_payload, NonInterleaved);
    ASSERT_TRUE(packetizer.SetPayloadData(picture.bytes.data(), picture.bytes.size(),
                                          &picture.fragmentation));
    const std::vector<Emitted> packets = Drain(&packetizer);
    ASSERT_EQ(c.payload_sizes.size(), packets.size());
    for (size_t i = 0; i < packets.size(); ++i) {
      EXPECT_EQ(c.payload_sizes[i], packets[i].payload.size()) << i;
      EXPECT_EQ(i + 1 == packets.size(), packets[i].marker);
    }
  }
}

TEST(RtpPacketizerH264Test, RefusesWhatItCannotSend) {
  testing::LogCapture log;
  Picture big({1500});
  RtpPacketizerH264 single(1200, SingleNalUnit);
  EXPECT_FALSE(single.SetPayloadData(big.bytes.data(), big.bytes.size(), &big.fragmentation));
  EXPECT_TRUE(log.Contains("Payload size left 1200, fragment length 1500, packetization mode 1"));
  EXPECT_TRUE(log.Contains("failed in PacketizeSingleNalu"));

  RtpPacketizerH264 unknown(1200, static_cast<H264PacketizationMode>(7));
  EXPECT_TRUE(log.Contains("unknown mode = 7"));
  Picture small({10});
  EXPECT_FALSE(unknown.SetPayloadData(small.bytes.data(), small.bytes.size(),
                                      &small.fragmentation));
  EXPECT_FALSE(unknown.SetPayloadData(small.bytes.data(), small.bytes.size(), nullptr));
  EXPECT_TRUE(log.Contains("fragmentation is nullptr"));

  // An SPS that does not parse fails the picture, even one of a lone header.
  for (size_t sps_size : {size_t{1}, size_t{4}}) {
    Picture sps({sps_size, 10}, 0x67);
    RtpPacketizerH264 refusing(1200, NonInterleaved);
    log.Clear();
    EXPECT_FALSE(refusing.SetPayloadData(sps.bytes.data(), sps.bytes.size(), &sps.fragmentation));
    EXPECT_TRUE(log.Contains("parse result is failed")) << sps_size;
    EXPECT_EQ(0u, refusing.packetSize());
  }

  RtpPacketizerH264 packetizer(1200, NonInterleaved);
  small.fragmentation.fragmentationLength[0] = 11;  // past the picture's end
  EXPECT_FALSE(packetizer.SetPayloadData(small.bytes.data(), small.bytes.size(),
                                         &small.fragmentation));
  small.fragmentation.fragmentationLength[0] = 10;
  ASSERT_TRUE(packetizer.SetPayloadData(small.bytes.data(), small.bytes.size(),
                                        &small.fragmentation));
  EXPECT_FALSE(packetizer.SetPayloadData(small.bytes.data(), small.bytes.size(),
                                         &small.fragmentation));
  EXPECT_TRUE(log.Contains("packets_ is not empty"));
  RTPPacket packet;
  bool last = false;
  EXPECT_FALSE(packetizer.NextPacket(nullptr, &last));
  ASSERT_TRUE(packetizer.NextPacket(&packet, &last));
  EXPECT_TRUE(last);
  EXPECT_FALSE(packetizer.NextPacket(&packet, &last));
  EXPECT_TRUE(log.Contains("no packets for this"));
}

// A STAP-A length field has 16 bits: a larger maximum payload would let a
// unit above 65535 bytes into an aggregate with a cut length.
TEST(RtpPacketizerH264Test, RefusesMaximumPayloadAboveStapALength) {
  testing::LogCapture log;
  Picture picture({66000, 10});
  RtpPacketizerH264 too_large(70000, NonInterleaved);
  EXPECT_TRUE(log.Contains("max_payload_len = 70000 is above 65535"));
  EXPECT_FALSE(too_large.SetPayloadData(picture.bytes.data(), picture.bytes.size(),
                                        &picture.fragmentation));
  EXPECT_EQ(0u, too_large.packetSize());

  // At the limit every aggregated unit still fits its length field.
  Picture fits({65000, 10});
  RtpPacketizerH264 largest(65535, NonInterleaved);
  ASSERT_TRUE(largest.SetPayloadData(fits.bytes.data(), fits.bytes.size(), &fits.fragmentation));
  const std::vector<Emitted> packets = Drain(&largest, 65535 + kFixedRtpHeaderSize);
  ASSERT_EQ(1u, packets.size());
  ASSERT_EQ(1u + 2 + 65000 + 2 + 10, packets[0].payload.size());
  EXPECT_EQ(65000, (packets[0].payload[1] << 8) | packets[0].payload[2]);
}

TEST(RtpDepacketizerH264Test, FuAStartMarksKeyFrame) {
  const uint8_t payload[] = {0x7C, 0x85, 0x88, 0x84, 0x21};
  RtpDepacketizerH264 depacketizer;
  ParsedPayload parsed;
  ASSERT_TRUE(depacketizer.Parse(&parsed, payload, sizeof(payload)));
  const std::vector<uint8_t> expected = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x21};
  EXPECT_EQ(expected, std::vector<uint8_t>(parsed.payload, parsed.payload + parsed.payload_length));
  EXPECT_EQ(kVideoFrameKey, parsed.frame_type);
  EXPECT_TRUE(parsed.video_header.first_in_frame);
  EXPECT_EQ(kH264FuA, parsed.video_header.h264.packetization);
  EXPECT_EQ(5, parsed.video_header.h264.nal_type);
  EXPECT_EQ(1u, parsed.video_header.h264.nal_unit_count);

  const uint8_t middle[] = {0x7C, 0x05, 0xAA, 0xBB};
  ASSERT_TRUE(depacketizer.Parse(&parsed, middle, sizeof(middle)));
  EXPECT_EQ((std::vector<uint8_t>{0xAA, 0xBB}),
            std::vector<uint8_t>(parsed.payload, parsed.payload + parsed.payload_length));
  EXPECT_FALSE(parsed.video_header.first_in_frame);
  EXPECT_EQ(0u, parsed.video_header.h264.nal_unit_count);
}

TEST(RtpDepacketizerH264Test, RefusesMalformedPayloads) {
  testing::LogCapture log;
  struct Case {
    std::vector<uint8_t> payload;
    const char* message;
  };
  const Case cases[] = {
      {{0x7C}, "FU-A NAL units truncated."},
      {{0x78, 0x00, 0x01}, "StapA header truncated."},
      {{0x78, 0x00, 0x01, 0x41, 0x00}, "StapA packet with incorrect NALU packet lengths"},
      {{0x78, 0x00, 0x05, 0x41, 0x00}, "StapA packet with incorrect NALU packet lengths"},
      {{0x78, 0x00, 0x00, 0x00, 0x01, 0x41}, "packet too short"},
      {{0x78, 0x00, 0x02, 0x78, 0x00}, "Unexpected STAP-A or FU-A received."},
  };
  RtpDepacketizerH264 depacketizer;
  ParsedPayload parsed;
  for (const Case& c : cases) {
    EXPECT_FALSE(depacketizer.Parse(&parsed, c.payload.data(), c.payload.size()))
        << c.message;
    EXPECT_TRUE(log.Contains(c.message)) << c.message;
  }
  EXPECT_FALSE(depacketizer.Parse(&parsed, cases[0].payload.data(), 0));
  EXPECT_TRUE(log.Contains("Empty payload."));
  EXPECT_FALSE(depacketizer.Parse(nullptr, cases[0].payload.data(), 1));
  EXPECT_TRUE(log.Contains("parsed_payload is nullptr"));
}

TEST(RtpDepacketizerH264Test, StapAOfElevenUnitsKeepsTen) {
  testing::LogCapture log;
  std::vector<uint8_t> payload = {0x78};
  for (int i = 0; i < 11; ++i) {
    payload.insert(payload.end(), {0x00, 0x02, 0x06, static_cast<uint8_t>(i)});  // SEI
  }
  RtpDepacketizerH264 depacketizer;
  ParsedPayload parsed;
  ASSERT_TRUE(depacketizer.Parse(&parsed, payload.data(), payload.size()));
  EXPECT_EQ(10u, parsed.video_header.h264.nal_unit_count);
  EXPECT_EQ(1u, log.Count("Received packet containing more than 10 NAL units."));
  EXPECT_EQ(11u * 6, parsed.payload_length);
  EXPECT_EQ(kH264StapA, parsed.video_header.h264.packetization);
  EXPECT_EQ(3u, parsed.video_header.h264.nal_units[0].offset);
  EXPECT_EQ(2u, parsed.video_header.h264.nal_units[0].size);
  EXPECT_EQ(kVideoFrameDelta, parsed.frame_type);
}

}  // namespace
}  // namespace vxrtc
