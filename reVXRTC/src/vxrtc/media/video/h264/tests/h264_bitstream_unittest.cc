#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vxrtc/media/video/h264/h264_common.h"
#include "vxrtc/media/video/h264/pps_parser.h"
#include "vxrtc/media/video/h264/sps_parser.h"
#include "vxrtc/media/video/h264/sps_vui_rewriter.h"
#include "vxrtc/network/rtp_rtcp/tests/log_capture.h"
#include "vx_utility/raw_buffer.h"

namespace vxrtc {
namespace {

// Bit strings keep the expected SPS layouts readable against H.264 7.3.2.1.
std::string Ue(uint32_t value) {
  const uint64_t w = uint64_t{value} + 1;
  std::string bits;
  for (uint64_t v = w; v; v >>= 1) bits.insert(bits.begin(), (v & 1) ? '1' : '0');
  return std::string(bits.size() - 1, '0') + bits;
}

std::string Se(int32_t value) {
  return Ue(value > 0 ? 2 * static_cast<uint32_t>(value) - 1 : static_cast<uint32_t>(-2 * value));
}

std::string Fixed(uint32_t value, int width) {
  std::string bits;
  for (int i = width - 1; i >= 0; --i) bits += ((value >> i) & 1) ? '1' : '0';
  return bits;
}

std::vector<uint8_t> ToBytes(std::string bits) {
  while (bits.size() % 8) bits += '0';
  std::vector<uint8_t> out(bits.size() / 8, 0);
  for (size_t i = 0; i < bits.size(); ++i) {
    if (bits[i] == '1') out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  }
  return out;
}

// 320x240 SPS up to vui_parameters_present_flag (exclusive).
std::string SpsHead(uint32_t profile, uint32_t poc_type, uint32_t max_ref) {
  std::string bits = Fixed(profile, 8) + Fixed(0xC0, 8) + Fixed(30, 8) + Ue(0);
  if (profile == 100) bits += Ue(1) + Ue(0) + Ue(0) + "0" + "0";
  bits += Ue(0) + Ue(poc_type);
  if (poc_type == 0) bits += Ue(2);
  bits += Ue(max_ref) + "0" + Ue(19) + Ue(14) + "1" + "1" + "0";
  return bits;
}

std::string Restriction(uint32_t reorder, uint32_t dec_buffering) {
  return "1" + Ue(2) + Ue(1) + Ue(16) + Ue(16) + Ue(reorder) + Ue(dec_buffering);
}

struct Rewrite {
  SpsVuiRewriter::ParseResult result;
  bool parsed;
  SpsParser::SpsState sps;
  vx_utility::RawBuffer out;
};

Rewrite RunRewrite(const std::vector<uint8_t>& sps) {
  Rewrite r;
  r.parsed = false;
  r.result = SpsVuiRewriter::ParseAndRewriteSps(sps.data(), sps.size(), &r.sps, &r.parsed,
                                                &r.out);
  return r;
}

std::vector<uint8_t> Unescaped(const vx_utility::RawBuffer& buffer) {
  return H264::ParseRbsp(buffer.data, buffer.size);
}

TEST(H264CommonTest, FindsNaluIndices) {
  const uint8_t stream[] = {0, 0, 0, 1, 0x67, 0xAA, 0xBB, 0, 0, 1, 0x68, 0xCC, 0xDD};
  const std::vector<H264::NaluIndex> nalus = H264::FindNaluIndices(stream, sizeof(stream));
  ASSERT_EQ(2u, nalus.size());
  EXPECT_EQ(0u, nalus[0].start_offset);
  EXPECT_EQ(4u, nalus[0].payload_offset);
  EXPECT_EQ(3u, nalus[0].payload_size);
  EXPECT_EQ(7u, nalus[1].start_offset);
  EXPECT_EQ(10u, nalus[1].payload_offset);
  EXPECT_EQ(3u, nalus[1].payload_size);

  const uint8_t tiny[] = {0, 0, 1};
  EXPECT_TRUE(H264::FindNaluIndices(tiny, 3).empty());
  EXPECT_FALSE(H264::IsKeyFrame(tiny, 3));
  EXPECT_TRUE(H264::IsValidFrame(tiny, 3));
}

TEST(H264CommonTest, KeyAndValidFrames) {
  const uint8_t key[] = {0, 0, 0, 1, 0x67, 1, 0, 0, 0, 1, 0x68, 2, 0, 0, 1, 0x65, 3, 4};
  const uint8_t delta[] = {0, 0, 0, 1, 0x41, 1, 2, 0, 0, 1, 0x41, 3, 4};
  const uint8_t reserved[] = {0, 0, 1, 0x41, 1, 0, 0, 1, 0x57, 2};  // type 23
  EXPECT_TRUE(H264::IsKeyFrame(key, sizeof(key)));
  EXPECT_FALSE(H264::IsKeyFrame(delta, sizeof(delta)));
  EXPECT_TRUE(H264::IsValidFrame(key, sizeof(key)));
  EXPECT_FALSE(H264::IsValidFrame(reserved, sizeof(reserved)));
}

TEST(H264CommonTest, EmulationPrevention) {
  const uint8_t escaped[] = {0, 0, 3, 1};
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 1}), H264::ParseRbsp(escaped, 4));
  struct Case {
    std::vector<uint8_t> in, out;
  };
  const Case cases[] = {{{0, 0, 1}, {0, 0, 3, 1}},
                        {{0, 0, 0}, {0, 0, 3, 0}},
                        {{0, 0, 4, 0, 0, 0, 0}, {0, 0, 4, 0, 0, 3, 0, 0}},
                        {{1, 0, 0, 3}, {1, 0, 0, 3, 3}}};
  for (const Case& c : cases) {
    vx_utility::RawBuffer out;
    H264::WriteRbsp(c.in.data(), c.in.size(), &out);
    EXPECT_EQ(c.out, std::vector<uint8_t>(out.data, out.data + out.size));
    EXPECT_EQ(c.in, H264::ParseRbsp(out.data, out.size));
  }
}

TEST(SpsVuiRewriterTest, AddsVuiToSpsWithoutOne) {
  const std::string head = SpsHead(66, 0, 3);
  const Rewrite r = RunRewrite(ToBytes(head + "0" + "1"));
  ASSERT_EQ(SpsVuiRewriter::kVuiRewritten, r.result);
  EXPECT_TRUE(r.parsed);
  EXPECT_EQ(320u, r.sps.width);
  EXPECT_EQ(240u, r.sps.height);
  const std::string expected =
      head + "1" + "00000000" + "1" + "1" + Ue(2) + Ue(1) + Ue(16) + Ue(16) + Ue(0) + Ue(3) + "1";
  EXPECT_EQ(ToBytes(expected), Unescaped(r.out));
}

TEST(SpsVuiRewriterTest, ResultsTable) {
  struct Case {
    const char* what;
    std::string bits;
    SpsVuiRewriter::ParseResult result;
    bool parsed;
  };
  const std::string no_fields = "0000000" "0";  // up to pic_struct_present_flag
  const Case cases[] = {
      {"poc type 2", SpsHead(66, 2, 1) + "0" + "1", SpsVuiRewriter::kPocTypeOk, true},
      {"already restricted", SpsHead(66, 0, 2) + "1" + no_fields + "1" + Restriction(0, 2) + "1",
       SpsVuiRewriter::kVuiAlreadyOk, true},
      {"too much buffering", SpsHead(66, 0, 2) + "1" + no_fields + "1" + Restriction(0, 3) + "1",
       SpsVuiRewriter::kVuiRewritten, true},
      // A stream with B-frames keeps its reorder depth, whatever its buffering.
      {"signals reordering", SpsHead(77, 0, 2) + "1" + no_fields + "1" + Restriction(2, 4) + "1",
       SpsVuiRewriter::kVuiAlreadyOk, true},
      {"truncated", SpsHead(66, 0, 2).substr(0, 30), SpsVuiRewriter::kParseFailed, false},
      {"vui cut short", SpsHead(66, 0, 2) + "1" + "1" + "11111111" + "0101",
       SpsVuiRewriter::kParseFailed, true},
  };
  for (const Case& c : cases) {
    const Rewrite r = RunRewrite(ToBytes(c.bits));
    EXPECT_EQ(c.result, r.result) << c.what;
    EXPECT_EQ(c.parsed, r.parsed) << c.what;
    if (c.result != SpsVuiRewriter::kVuiRewritten) {
      EXPECT_EQ(0u, r.out.size) << c.what;
    }
  }
}

// When the VUI ends on a byte boundary the stop bit sits alone in the last
// byte; the rewrite must carry it over.
TEST(SpsVuiRewriterTest, KeepsStopBitAfterByteAlignedVui) {
  const std::string head = SpsHead(66, 0, 1);
  for (uint32_t a = 0; a < 8; ++a) {
    for (uint32_t b = 0; b < 8; ++b) {
      const std::string before = head + "1" + "0" + "0" + "0" + "1" + Ue(a) + Ue(b) + "0000";
      const std::string vui_end = before + "1" + Restriction(0, 4);
      if (vui_end.size() % 8 != 0) continue;
      const Rewrite r = RunRewrite(ToBytes(vui_end + "1"));
      ASSERT_EQ(SpsVuiRewriter::kVuiRewritten, r.result);
      const std::string expected = before + "1" + Restriction(0, 1) + "1";
      EXPECT_EQ(ToBytes(expected), Unescaped(r.out));
      return;
    }
  }
  FAIL() << "no byte-aligned layout found";
}

TEST(SpsVuiRewriterTest, RefusesScalingLists) {
  testing::LogCapture log;
  // High profile with seq_scaling_matrix_present_flag and the first list flag.
  std::string bits = Fixed(100, 8) + Fixed(0, 8) + Fixed(30, 8) + Ue(0) + Ue(1) + Ue(0) +
                     Ue(0) + "0" + "1" + "1" + "0000000" + Ue(0) + Ue(2) + "1";
  const Rewrite r = RunRewrite(ToBytes(bits));
  EXPECT_EQ(SpsVuiRewriter::kParseFailed, r.result);
  EXPECT_FALSE(r.parsed);
  EXPECT_TRUE(log.Contains("SPS contains scaling lists, which are unsupported."));
  EXPECT_TRUE(log.Contains("failed in SpsParser::ParseSpsUpToVui"));
}

TEST(SpsParserTest, CroppingAndFieldCoding) {
  // 1920x1080: 120x68 macroblocks, cropped by 8 lines (4 crop units of 2).
  const std::string bits = Fixed(100, 8) + Fixed(0, 8) + Fixed(40, 8) + Ue(0) + Ue(1) + Ue(0) +
                           Ue(0) + "0" + "0" + Ue(0) + Ue(0) + Ue(2) + Ue(4) + "0" + Ue(119) +
                           Ue(67) + "1" + "1" + "1" + Ue(0) + Ue(0) + Ue(0) + Ue(4) + "0" + "1";
  const std::vector<uint8_t> bytes = ToBytes(bits);
  SpsParser::SpsState sps;
  ASSERT_TRUE(SpsParser::ParseSps(bytes.data(), bytes.size(), &sps));
  EXPECT_EQ(1920u, sps.width);
  EXPECT_EQ(1080u, sps.height);
  EXPECT_EQ(4u, sps.max_num_ref_frames);

  // Interlaced: frame_mbs_only_flag 0 doubles the map-unit height.
  const std::string interlaced = Fixed(77, 8) + Fixed(0, 8) + Fixed(30, 8) + Ue(0) + Ue(0) +
                                 Ue(2) + Ue(1) + "0" + Ue(19) + Ue(7) + "0" + "0" + "1" + "0" + "0";
  const std::vector<uint8_t> field = ToBytes(interlaced);
  ASSERT_TRUE(SpsParser::ParseSps(field.data(), field.size(), &sps));
  EXPECT_EQ(320u, sps.width);
  EXPECT_EQ(256u, sps.height);
  EXPECT_EQ(0u, sps.frame_mbs_only_flag);
}

TEST(PpsParserTest, ParsesAndChecksQpRange) {
  testing::LogCapture log;
  auto pps_bits = [](int32_t qp) {
    return Ue(3) + Ue(1) + "1" + "0" + Ue(0) + Ue(0) + Ue(0) + "0" + "00" + Se(qp) + Se(0) +
           Se(0) + "1" + "0" + "0" + "1";
  };
  const std::vector<uint8_t> good = ToBytes(pps_bits(-3));
  const std::optional<PpsParser::PpsState> pps = PpsParser::ParsePps(good.data(), good.size());
  ASSERT_TRUE(pps.has_value());
  EXPECT_EQ(3u, pps->pic_parameter_set_id);
  EXPECT_EQ(1u, pps->seq_parameter_set_id);
  EXPECT_TRUE(pps->entropy_coding_mode_flag);
  EXPECT_EQ(-3, pps->pic_init_qp_minus26);
  uint32_t pps_id = 0, sps_id = 0;
  EXPECT_TRUE(PpsParser::ParsePpsIds(good.data(), good.size(), &pps_id, &sps_id));
  EXPECT_EQ(3u, pps_id);
  EXPECT_FALSE(PpsParser::ParsePpsIds(good.data(), good.size(), nullptr, &sps_id));
  EXPECT_TRUE(log.Contains("pps_id is nullptr "));

  const std::vector<uint8_t> bad = ToBytes(pps_bits(26));
  EXPECT_FALSE(PpsParser::ParsePps(bad.data(), bad.size()).has_value());
  EXPECT_TRUE(log.Contains("failed to parse PPS"));

  const std::vector<uint8_t> slice = ToBytes(Ue(0) + Ue(7) + Ue(5) + "1");
  EXPECT_EQ(5u, PpsParser::ParsePpsIdFromSlice(slice.data(), slice.size()).value_or(99));
  EXPECT_FALSE(PpsParser::ParsePpsIdFromSlice(slice.data(), 0).has_value());
}

// The longest codes a slice header can open with, escaped and followed by a
// long body: the PPS id is read from the header bytes alone, and a code that
// is too long still fails.
TEST(PpsParserTest, SliceIdAfterLongestEscapedCodes) {
  const uint32_t longest = 0x7FFFFFFF;  // 31 zeros, a one, 31 zeros
  for (const bool too_long : {false, true}) {
    const std::string id_bits = too_long ? std::string(32, '0') + "1" : Ue(longest);
    const std::vector<uint8_t> header = ToBytes(Ue(longest) + Ue(longest) + id_bits);
    vx_utility::RawBuffer escaped;
    H264::WriteRbsp(header.data(), header.size(), &escaped);
    ASSERT_GT(escaped.size, header.size());
    const std::vector<uint8_t> tail(4000, 0x5A);
    escaped.AppendData(tail.data(), static_cast<uint32_t>(tail.size()));
    const std::optional<uint32_t> pps_id =
        PpsParser::ParsePpsIdFromSlice(escaped.data, escaped.size);
    if (too_long) {
      EXPECT_FALSE(pps_id.has_value());
    } else {
      EXPECT_EQ(longest, pps_id.value_or(0));
    }
  }
}

}  // namespace
}  // namespace vxrtc
