#include "aurivox/AudioUtility/resample.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace aurivox {
namespace {

void Configure(Resample* r, int in_rate, int out_rate, int channels, int format,
               bool is_float) {
  r->input_rate = in_rate;
  r->output_rate = out_rate;
  r->input_channels = r->output_channels = channels;
  r->input_format = r->output_format = format;
  r->float_samples = is_float;
}

TEST(ResampleTest, AnalysisConverterShape) {
  Resample r;
  Configure(&r, 48000, 8000, 1, 4, true);
  ASSERT_TRUE(r.init());
  EXPECT_TRUE(r.polyphase());
  EXPECT_EQ(r.up_factor(), 1);
  EXPECT_EQ(r.down_factor(), 6);
  EXPECT_EQ(r.prototype().size(), 44u);
  EXPECT_EQ(r.estimateOutputSize(192000), 35200);
  char text[64];
  EXPECT_EQ(r.toString(text, sizeof(text)), 33);
  EXPECT_STREQ(text, "out channel:1, in:48000, out:8000");

  // One second of 0.5: 8000 frames out, settling at 0.5 (unity DC gain).
  std::vector<float> in(48000, 0.5f);
  std::vector<float> out(r.estimateOutputSize(in.size() * 4) / 4);
  ASSERT_EQ(r.run(in.data(), in.size() * 4, out.data()), 8000 * 4);
  EXPECT_EQ(out[0], 0.5f * r.prototype()[0]);  // starts from silence
  for (int i = 10; i < 8000; ++i) ASSERT_NEAR(out[i], 0.5f, 1e-3) << i;
}

TEST(ResampleTest, EqualRatesCopy) {
  Resample r;
  Configure(&r, 16000, 16000, 2, 2, false);
  ASSERT_TRUE(r.init());
  const int16_t in[] = {1, -2, 300, -400, 32767, -32768};
  int16_t out[6] = {};
  EXPECT_EQ(r.run(in, sizeof(in), out), static_cast<long>(sizeof(in)));
  EXPECT_EQ(std::memcmp(in, out, sizeof(in)), 0);
}

TEST(ResampleTest, RefusedFormats) {
  struct Case {
    int in_rate, out_rate, in_ch, out_ch, in_fmt, out_fmt;
  } cases[] = {
      {48000, 8000, 0, 0, 2, 2},  {48000, 8000, 9, 9, 2, 2}, {48000, 8000, 1, 2, 2, 2},
      {48000, 8000, 1, 1, 5, 5},  {48000, 8000, 1, 1, 0, 0}, {48000, 8000, 1, 1, 2, 4},
      {0, 8000, 1, 1, 2, 2},      {48000, -1, 1, 1, 2, 2},   {768001, 8000, 1, 1, 2, 2},
  };
  for (const Case& c : cases) {
    Resample r;
    r.input_rate = c.in_rate;
    r.output_rate = c.out_rate;
    r.input_channels = c.in_ch;
    r.output_channels = c.out_ch;
    r.input_format = c.in_fmt;
    r.output_format = c.out_fmt;
    EXPECT_FALSE(r.init()) << c.in_ch << " " << c.in_fmt << " " << c.in_rate;
    int16_t in[4] = {1, 2, 3, 4};
    int16_t out[4] = {};
    EXPECT_EQ(r.run(in, sizeof(in), out), 0);
  }
}

TEST(ResampleTest, FallbackAboveFactor320) {
  Resample r;
  Configure(&r, 44100, 8000, 1, 2, false);
  ASSERT_TRUE(r.init());
  EXPECT_FALSE(r.polyphase());
  EXPECT_EQ(r.up_factor(), 80);
  EXPECT_EQ(r.down_factor(), 441);
  EXPECT_EQ(r.anti_alias_tap_count(), 24u);
  EXPECT_FALSE(r.has_output_filter());
}

TEST(ResampleTest, SmallBlocksNeverOutgrowTheEstimate) {
  const int rates[][2] = {{48000, 8000}, {8000, 48000}, {44100, 8000}, {8000, 44100},
                          {11025, 48000}};
  for (const auto& rate : rates) {
    Resample r;
    Configure(&r, rate[0], rate[1], 2, 2, false);
    ASSERT_TRUE(r.init());
    for (int frames = 1; frames < 40; ++frames) {
      std::vector<int16_t> in(frames * 2, 1000);
      const long room = r.estimateOutputSize(in.size() * 2);
      std::vector<uint8_t> out(room + 64, 0xAB);
      const long n = r.run(in.data(), in.size() * 2, out.data());
      ASSERT_LE(n, room) << rate[0] << "->" << rate[1] << " frames " << frames;
      ASSERT_EQ(out[room], 0xAB);
    }
  }
}

TEST(ResampleTest, OutputClampsPerFormat) {
  // An 8-bit 2:1 down-conversion of full-scale steps stays within 0..255 and
  // 24-bit samples are written at 16-bit precision.
  Resample r8;
  Configure(&r8, 16000, 8000, 1, 1, false);
  ASSERT_TRUE(r8.init());
  std::vector<uint8_t> in8(400);
  for (size_t i = 0; i < in8.size(); ++i) in8[i] = (i / 20) % 2 ? 255 : 0;
  std::vector<uint8_t> out8(r8.estimateOutputSize(in8.size()));
  EXPECT_EQ(r8.run(in8.data(), in8.size(), out8.data()), 200);

  Resample r24;
  Configure(&r24, 16000, 8000, 1, 3, false);
  ASSERT_TRUE(r24.init());
  std::vector<uint8_t> in24;
  for (int i = 0; i < 200; ++i) {
    in24.insert(in24.end(), {0x56, 0x34, 0x12});  // 0x1234 at 16-bit precision
  }
  std::vector<uint8_t> out24(r24.estimateOutputSize(in24.size()));
  ASSERT_EQ(r24.run(in24.data(), in24.size(), out24.data()), 300);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(out24[3 * i], 0);
  const int settled = static_cast<int16_t>(out24[3 * 99 + 1] | (out24[3 * 99 + 2] << 8));
  EXPECT_NEAR(settled, 0x1234, 2);
}

TEST(ResampleTest, EightBitSilenceStaysSilentFromTheFirstSample) {
  // 8-bit zero is 128: every path (polyphase down and up with its output
  // filter, the cubic fallback down and up) starts from it.
  const struct {
    int in_rate, out_rate, channels;
  } cases[] = {
      {48000, 8000, 1}, {8000, 48000, 1}, {16000, 44100, 2},
      {48000, 44101, 1}, {8000, 44101, 2},
  };
  for (const auto& c : cases) {
    Resample r;
    Configure(&r, c.in_rate, c.out_rate, c.channels, 1, false);
    ASSERT_TRUE(r.init());
    const std::vector<uint8_t> in(4800, 0x80);
    std::vector<uint8_t> out(r.estimateOutputSize(in.size()));
    const long n = r.run(in.data(), in.size(), out.data());
    ASSERT_GT(n, 0);
    for (long i = 0; i < n; ++i) {
      ASSERT_EQ(out[i], 0x80) << c.in_rate << " -> " << c.out_rate << " byte " << i;
    }
  }
}

}  // namespace
}  // namespace aurivox
