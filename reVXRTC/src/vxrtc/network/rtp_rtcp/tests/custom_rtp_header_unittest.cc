#include "vxrtc/network/rtp_rtcp/custom_rtp_header.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vxrtc/network/rtp_rtcp/rtp_packet.h"
#include "vxrtc/network/rtp_rtcp/tests/log_capture.h"
#include "vx_utility/raw_buffer.h"
#include "vx_utility/stringencode.h"

namespace vxrtc {
namespace {

const uint8_t kKey[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                          0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};

// A video packet as the sending queue builds it: one-byte extension block
// with the orientation, then the payload.
std::vector<uint8_t> MakePacket(size_t payload_size, std::vector<uint32_t> csrcs = {}) {
  RTPPacket packet(RtpHeaderExtensionMap::GetVideoExtensionMap());
  packet.SetSequenceNumber(4242);
  packet.SetSsrc(20000000);
  if (!csrcs.empty()) packet.SetCsrcs(csrcs);
  packet.SetExtension<VideoOrientation>(kVideoRotation_90);
  uint8_t* payload = packet.AllocatePayload(payload_size);
  for (size_t i = 0; i < payload_size; ++i) payload[i] = static_cast<uint8_t>(0xA0 + i);
  return std::vector<uint8_t>(packet.data(), packet.data() + packet.size());
}

std::string Hex(const uint8_t* data, size_t size) {
  return vx_utility::hex_encode(reinterpret_cast<const char*>(data),
                                static_cast<uint32_t>(size));
}

TEST(CustomRtpHeaderTest, WordCarriesAttributeBits) {
  std::vector<uint8_t> bytes = MakePacket(20);
  CustomRtpAttribute attribute;
  attribute.Set(CustomRtpAttribute::kKeyFrame, true);
  attribute.Set(CustomRtpAttribute::kFirstPacket, true);
  attribute.Set(CustomRtpAttribute::kSpareFlag, true);
  attribute.Set(CustomRtpAttribute::kAudio, true);  // not carried
  attribute.Set(CustomRtpAttribute::kEncrypted, true);  // set by encryption only
  ASSERT_TRUE(CustomizeRTPPacket(bytes.data(), bytes.size(), attribute));
  EXPECT_EQ(0xC0, bytes[12]);
  EXPECT_EQ(0x45, bytes[13]);
  // A second customize finds no 0xBEDE any more.
  testing::LogCapture log;
  EXPECT_FALSE(CustomizeRTPPacket(bytes.data(), bytes.size(), attribute));
  EXPECT_TRUE(log.Contains("extension header is not valid"));

  bytes[12] = 0xC1;
  CustomRtpAttribute back;
  back.user_id = 99;
  ASSERT_TRUE(UncustomizeRTPPacket(bytes.data(), bytes.size(), &back));
  EXPECT_EQ(0x10Bu, back.attribute_bits);
  EXPECT_EQ(0u, back.user_id);
  EXPECT_EQ(0xBE, bytes[12]);
  EXPECT_EQ(0xDE, bytes[13]);
  EXPECT_TRUE(log.Contains("the packet is encrypted"));

  // Every carried receive-side bit survives the round trip.
  CustomRtpAttribute all;
  for (auto bit : {CustomRtpAttribute::kKeyFrame, CustomRtpAttribute::kSpeech,
                   CustomRtpAttribute::kFirstPacket, CustomRtpAttribute::kUserChanged,
                   CustomRtpAttribute::kDiscontinuity, CustomRtpAttribute::kIFrameOnly,
                   CustomRtpAttribute::kSpareFlag}) {
    all.Set(bit, true);
  }
  ASSERT_TRUE(CustomizeRTPPacket(bytes.data(), bytes.size(), all));
  EXPECT_EQ(0x7F, bytes[13]);
  ASSERT_TRUE(UncustomizeRTPPacket(bytes.data(), bytes.size(), &back));
  EXPECT_EQ(all.attribute_bits, back.attribute_bits);

  EXPECT_FALSE(UncustomizeRTPPacket(bytes.data(), bytes.size(), nullptr));
  EXPECT_TRUE(log.Contains("parameters are nullptr"));

  bytes[12] = 0x80;
  EXPECT_FALSE(UncustomizeRTPPacket(bytes.data(), bytes.size(), &back));
  EXPECT_TRUE(log.Contains("extension header is not valid, extension header = 0x80, 0xde"));
}

TEST(CustomRtpHeaderTest, SizeBoundaryFollowsCsrcCount) {
  vx_utility::RawBuffer key(kKey, sizeof(kKey));
  for (size_t cc : {0u, 2u}) {
    const size_t e = 12 + 4 * cc;
    std::vector<uint8_t> bytes(e + 3, 0);
    bytes[0] = static_cast<uint8_t>(0x90 | cc);
    bytes[e] = 0xBE;
    bytes[e + 1] = 0xDE;
    CustomRtpAttribute attribute;
    // One byte less than the word plus one fails all four.
    EXPECT_FALSE(CustomizeRTPPacket(bytes.data(), e + 2, attribute));
    EXPECT_FALSE(UncustomizeRTPPacket(bytes.data(), e + 2, &attribute));
    EXPECT_FALSE(EncyrptCustomRtpPacket(bytes.data(), e + 2, key));
    EXPECT_FALSE(DecyrptCustomRtpPacket(bytes.data(), e + 2, key));
    EXPECT_TRUE(CustomizeRTPPacket(bytes.data(), e + 3, attribute));
    EXPECT_TRUE(UncustomizeRTPPacket(bytes.data(), e + 3, &attribute));
    EXPECT_TRUE(DecyrptCustomRtpPacket(bytes.data(), e + 3, key));
    // Encryption passes the size test and stops at the incomplete header.
    testing::LogCapture log;
    EXPECT_FALSE(EncyrptCustomRtpPacket(bytes.data(), e + 3, key));
    EXPECT_TRUE(log.Contains("failed in GetRtpHeaderLen"));
    EXPECT_FALSE(log.Contains("invalid data_size"));
  }
}

TEST(CustomRtpHeaderTest, ShortPayloadIsNeverEncrypted) {
  vx_utility::RawBuffer key(kKey, sizeof(kKey));
  std::vector<uint8_t> bytes = MakePacket(15);
  ASSERT_TRUE(CustomizeRTPPacket(bytes.data(), bytes.size(), CustomRtpAttribute()));
  const std::vector<uint8_t> before = bytes;
  ASSERT_TRUE(EncyrptCustomRtpPacket(bytes.data(), bytes.size(), key));
  EXPECT_EQ(before, bytes);
  EXPECT_EQ(0xC0, bytes[12]);

  testing::LogCapture log;
  bytes[12] = 0xC1;
  EXPECT_FALSE(DecyrptCustomRtpPacket(bytes.data(), bytes.size(), key));
  EXPECT_EQ(0xC0, bytes[12]);
  EXPECT_TRUE(log.Contains("invalid packet size for encrypted packet for ssrc = 20000000"));
}

// The encrypted head must equal what the openssl command line makes of the
// same 16 bytes with the same key.
TEST(CustomRtpHeaderTest, EncryptedHeadMatchesOpensslAndRoundTrips) {
  vx_utility::RawBuffer key(kKey, sizeof(kKey));
  for (std::vector<uint32_t> csrcs : {std::vector<uint32_t>{}, std::vector<uint32_t>{7, 8, 9}}) {
    std::vector<uint8_t> bytes = MakePacket(40, csrcs);
    CustomRtpAttribute attribute;
    attribute.Set(CustomRtpAttribute::kKeyFrame, true);
    ASSERT_TRUE(CustomizeRTPPacket(bytes.data(), bytes.size(), attribute));
    const std::vector<uint8_t> plain = bytes;
    const size_t head = 12 + 4 * csrcs.size() + 8;
    ASSERT_TRUE(EncyrptCustomRtpPacket(bytes.data(), bytes.size(), key));
    EXPECT_EQ(0xC1, bytes[12 + 4 * csrcs.size()]);
    EXPECT_NE(0, memcmp(plain.data() + head, bytes.data() + head, 16));
    EXPECT_EQ(0, memcmp(plain.data() + head + 16, bytes.data() + head + 16, 40 - 16));

    char in_path[] = "/tmp/vx_aes_in_XXXXXX";
    const int fd = mkstemp(in_path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(16, write(fd, plain.data() + head, 16));
    close(fd);
    const std::string out_path = std::string(in_path) + ".out";
    const std::string cmd = "openssl enc -aes-128-ecb -nopad -K " + Hex(kKey, 16) +
                            " -in " + in_path + " -out " + out_path;
    ASSERT_EQ(0, std::system(cmd.c_str()));
    std::ifstream out(out_path, std::ios::binary);
    const std::vector<uint8_t> reference((std::istreambuf_iterator<char>(out)),
                                         std::istreambuf_iterator<char>());
    unlink(in_path);
    unlink(out_path.c_str());
    ASSERT_EQ(16u, reference.size());
    EXPECT_EQ(Hex(reference.data(), 16), Hex(bytes.data() + head, 16));

    ASSERT_TRUE(DecyrptCustomRtpPacket(bytes.data(), bytes.size(), key));
    CustomRtpAttribute back;
    ASSERT_TRUE(UncustomizeRTPPacket(bytes.data(), bytes.size(), &back));
    EXPECT_EQ(attribute.attribute_bits, back.attribute_bits);
    std::vector<uint8_t> original = MakePacket(40, csrcs);
    EXPECT_EQ(original, bytes);
  }
}

TEST(CustomRtpHeaderTest, RefusesKeyOfWrongSize) {
  testing::LogCapture log;
  const vx_utility::RawBuffer short_key(kKey, 15);
  std::vector<uint8_t> bytes = MakePacket(32);
  ASSERT_TRUE(CustomizeRTPPacket(bytes.data(), bytes.size(), CustomRtpAttribute()));
  const std::vector<uint8_t> before = bytes;
  EXPECT_FALSE(EncyrptCustomRtpPacket(bytes.data(), bytes.size(), short_key));
  EXPECT_EQ(before, bytes);
  EXPECT_TRUE(log.Contains("invalid aes key size = 15"));
}

}  // namespace
}  // namespace vxrtc
