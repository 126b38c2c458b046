#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "aurivox/AudioUtility/convert/bit_depth_converter.h"
#include "aurivox/AudioUtility/convert/format_converter.h"
#include "gtest/gtest.h"

namespace aurivox {
namespace {

template <typename T>
std::vector<uint8_t> Bytes(const std::vector<T>& values) {
  std::vector<uint8_t> out(values.size() * sizeof(T));
  std::memcpy(out.data(), values.data(), out.size());
  return out;
}

template <typename T>
std::vector<T> As(const std::vector<uint8_t>& bytes, int count) {
  std::vector<T> out(static_cast<size_t>(count) / sizeof(T));
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
  return out;
}

int Convert(BitDepthConverter* c, const std::vector<uint8_t>& in, std::vector<uint8_t>* out) {
  out->assign(in.size() * 4 + 8, 0xEE);
  return c->Process(in.data(), static_cast<int>(in.size()), out->data());
}

TEST(BitDepthConverterTest, EdgeValuesKeepEachRowsConstants) {
  BitDepthConverter c;
  std::vector<uint8_t> out;
  c.SetInputFormat(48000, 16, 1, false);
  c.SetOutBPS(32, true);
  ASSERT_EQ(Convert(&c, Bytes<int16_t>({-32768, 32767, 0}), &out), 12);
  EXPECT_EQ(As<float>(out, 12), (std::vector<float>{-1.0f, 1.0f, 1.0f / 65535 * 1.0f}));

  c.SetInputFormat(48000, 32, 1, true);
  c.SetOutBPS(16, false);
  ASSERT_EQ(Convert(&c, Bytes<float>({1.0f, 2.0f, -1.0f, -3.0f, 0.5f}), &out), 10);
  EXPECT_EQ(As<int16_t>(out, 10), (std::vector<int16_t>{32767, 32767, -32767, -32767, 16383}));
  c.SetOutBPS(8, false);
  ASSERT_EQ(Convert(&c, Bytes<float>({-1.0f, 0.0f, 1.0f}), &out), 3);
  EXPECT_EQ(As<uint8_t>(out, 3), (std::vector<uint8_t>{0, 127, 254}));
  c.SetOutBPS(32, false);
  ASSERT_EQ(Convert(&c, Bytes<float>({1.0f, -1.0f, 0.5f}), &out), 12);
  EXPECT_EQ(As<int32_t>(out, 12), (std::vector<int32_t>{2147483647, INT32_MIN, 1073741824}));

  c.SetInputFormat(48000, 8, 1, false);
  c.SetOutBPS(32, true);
  ASSERT_EQ(Convert(&c, {128}, &out), 4);
  EXPECT_EQ(As<float>(out, 4)[0], 0.0f);
  c.SetOutBPS(16, false);
  ASSERT_EQ(Convert(&c, {128}, &out), 2);
  EXPECT_EQ(As<int16_t>(out, 2)[0], 0);
  c.SetOutBPS(32, false);
  ASSERT_EQ(Convert(&c, {128}, &out), 4);
  EXPECT_EQ(As<int32_t>(out, 4)[0], 0);

  c.SetInputFormat(48000, 24, 1, false);
  c.SetOutBPS(32, true);
  ASSERT_EQ(Convert(&c, {0x00, 0x00, 0x80}, &out), 4);
  EXPECT_EQ(As<float>(out, 4)[0], -1.0f);
  c.SetOutBPS(16, false);
  ASSERT_EQ(Convert(&c, {0x00, 0x00, 0x80, 0xFF, 0x00, 0x00}, &out), 4);
  EXPECT_EQ(As<int16_t>(out, 4), (std::vector<int16_t>{-32768, 0}));
}

TEST(BitDepthConverterTest, TwentyFourBitOutputWritesThreeBytesPerSample) {
  BitDepthConverter c;
  c.SetInputFormat(48000, 32, 2, true);
  c.SetOutBPS(24, false);
  // Three stereo frames and a stray sample: the tail is not converted.
  const std::vector<uint8_t> in = Bytes<float>({1.0f, -1.0f, 0.5f, 0.0f, -0.5f, 0.25f, 0.75f});
  std::vector<uint8_t> out;
  ASSERT_EQ(Convert(&c, in, &out), 18);
  for (size_t i = 18; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << i;
  EXPECT_EQ(out[0], 0xFF);
  EXPECT_EQ(out[1], 0xFF);
  EXPECT_EQ(out[2], 0x7F);
  EXPECT_EQ(out[3], 0x01);  // -8388607
  EXPECT_EQ(out[5], 0x80);
}

TEST(BitDepthConverterTest, SettingsOutsideTheRowsAreRefusedOrIgnored) {
  BitDepthConverter c;
  std::vector<uint8_t> out;
  c.SetInputFormat(48000, 16, 1, false);
  c.SetOutBPS(8, false);
  c.SetOutBPS(64, true);  // ignored: 16 -> 8 stays
  EXPECT_EQ(c.output_bits(), 8);
  ASSERT_EQ(Convert(&c, Bytes<int16_t>({0, -32768}), &out), 2);
  EXPECT_EQ(out[0], 128);
  EXPECT_EQ(out[1], 0);

  // An identical pair copies whole frames.
  c.SetOutBPS(16, false);
  ASSERT_EQ(Convert(&c, {1, 2, 3, 4, 5}, &out), 4);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 5), (std::vector<uint8_t>{1, 2, 3, 4, 0xEE}));

  // A width with no conversion writes nothing.
  c.SetOutBPS(12, false);
  EXPECT_EQ(Convert(&c, {1, 2, 3, 4}, &out), 0);
  EXPECT_EQ(out[0], 0xEE);
  c.SetInputFormat(48000, 20, 1, false);
  c.SetOutBPS(16, false);
  EXPECT_EQ(Convert(&c, {1, 2, 3, 4}, &out), 0);
}

class FormatConverterTest : public ::testing::Test {
 protected:
  std::vector<uint8_t> Run(const std::vector<uint8_t>& in) {
    std::vector<uint8_t> out(static_cast<size_t>(converter.state()->MaxOutputBytes(
                                 static_cast<int>(in.size()))) + 8, 0xEE);
    out.resize(static_cast<size_t>(converter.state()->run(in.data(), static_cast<int>(in.size()), out.data())));
    return out;
  }

  void Set(const WAVEFORMATEXTENSIBLE& in, const WAVEFORMATEXTENSIBLE& out) {
    ASSERT_TRUE(converter.set_input_format(in));
    ASSERT_TRUE(converter.set_output_format(out));
  }

  FormatConverter converter;
};

TEST_F(FormatConverterTest, IdenticalFormatsCopyTheBytes) {
  Set(MakeWaveFormat(1, 2, 44100, 24), MakeWaveFormat(1, 2, 44100, 24));
  const std::vector<uint8_t> in = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  EXPECT_EQ(Run(in), in);
}

TEST_F(FormatConverterTest, SixteenBitZeroDependsOnTheRoad) {
  // Mono goes through the bit-depth row, stereo through the float de-interleave.
  Set(MakeWaveFormat(1, 1, 8000, 16), MakeWaveFormat(3, 1, 8000, 32));
  EXPECT_EQ(As<float>(Run(Bytes<int16_t>({0})), 4)[0], 1.0f / 65535);
  Set(MakeWaveFormat(1, 2, 8000, 16), MakeWaveFormat(3, 1, 8000, 32));
  EXPECT_EQ(As<float>(Run(Bytes<int16_t>({0, 0, -32768, 0, -32768, -32768, 32767, 32767})), 16),
            (std::vector<float>{0.0f, -0.707f, -1.0f, 1.0f}));
}

TEST_F(FormatConverterTest, DownmixReadsEachInputKind) {
  Set(MakeWaveFormat(1, 2, 8000, 8), MakeWaveFormat(3, 1, 8000, 32));
  EXPECT_EQ(As<float>(Run({128, 128, 0, 128, 255, 128}), 12),
            (std::vector<float>{0.0f, -0.707f, 0.9921875f * 0.707f}));
  // 32-bit integers are integers, not floats.
  Set(MakeWaveFormat(1, 2, 8000, 32), MakeWaveFormat(3, 1, 8000, 32));
  EXPECT_EQ(As<float>(Run(Bytes<int32_t>({1 << 30, 0})), 4)[0], 0.5f * 0.707f);
  // A call shorter than one frame mixes nothing.
  EXPECT_TRUE(Run({1, 2, 3}).empty());
}

TEST_F(FormatConverterTest, UpmixPlacesChannelsInWaveOrder) {
  Set(MakeWaveFormat(1, 1, 8000, 16), MakeWaveFormat(1, 6, 8000, 16));
  EXPECT_EQ(As<int16_t>(Run(Bytes<int16_t>({1000, -7})), 24),
            (std::vector<int16_t>{0, 0, 1000, 0, 0, 0, 0, 0, -7, 0, 0, 0}));
  Set(MakeWaveFormat(1, 4, 8000, 16), MakeWaveFormat(1, 6, 8000, 16));
  EXPECT_EQ(As<int16_t>(Run(Bytes<int16_t>({1, 2, 3, 4})), 12),
            (std::vector<int16_t>{1, 2, 0, 0, 3, 4}));
  Set(MakeWaveFormat(1, 1, 8000, 16), MakeWaveFormat(1, 2, 8000, 8));
  EXPECT_EQ(Run(Bytes<int16_t>({0, -32768})), (std::vector<uint8_t>{128, 128, 0, 0}));
  Set(MakeWaveFormat(1, 2, 8000, 8), MakeWaveFormat(1, 8, 8000, 8));
  EXPECT_EQ(Run({10, 20}), (std::vector<uint8_t>{10, 20, 128, 128, 128, 128, 128, 128}));
  Set(MakeWaveFormat(3, 1, 8000, 32), MakeWaveFormat(1, 4, 8000, 24));
  EXPECT_EQ(Run(Bytes<float>({0.5f})),
            (std::vector<uint8_t>{0xFF, 0xFF, 0x3F, 0xFF, 0xFF, 0x3F, 0, 0, 0, 0, 0, 0}));
}

TEST_F(FormatConverterTest, RefusesFormatsItCannotConvert) {
  Set(MakeWaveFormat(1, 2, 48000, 16), MakeWaveFormat(3, 1, 8000, 32));
  WAVEFORMATEXTENSIBLE misaligned = MakeWaveFormat(1, 2, 48000, 16);
  misaligned.Format.nBlockAlign = 2;
  const struct {
    const char* what;
    WAVEFORMATEXTENSIBLE format;
  } cases[] = {
      {"3 channels", MakeWaveFormat(1, 3, 48000, 16)},   {"0 channels", MakeWaveFormat(1, 0, 48000, 16)},
      {"9 channels", MakeWaveFormat(1, 9, 48000, 16)},   {"12 bits", MakeWaveFormat(1, 2, 48000, 12)},
      {"64 bits", MakeWaveFormat(3, 2, 48000, 64)},      {"999 Hz", MakeWaveFormat(1, 2, 999, 16)},
      {"384001 Hz", MakeWaveFormat(1, 2, 384001, 16)},   {"block alignment", misaligned},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(converter.set_input_format(c.format)) << c.what;
    if (std::string(c.what) != "block alignment") {
      EXPECT_FALSE(converter.set_output_format(c.format)) << c.what;
    }
    // The old conversion stands.
    EXPECT_EQ(converter.output_format().Format.nSamplesPerSec, 8000u) << c.what;
    EXPECT_EQ(Run(Bytes<int16_t>(std::vector<int16_t>(12, 0))).size(), 4u) << c.what;
  }
  FormatConverter fresh;
  EXPECT_FALSE(fresh.set_output_format(MakeWaveFormat(1, 2, 48000, 16)));
}

TEST_F(FormatConverterTest, NewOutputFormatDropsTheResamplerHistory) {
  const WAVEFORMATEXTENSIBLE in = MakeWaveFormat(3, 2, 48000, 32);
  std::vector<float> tone(960);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * std::sin(0.1f * i);
  Set(in, MakeWaveFormat(3, 1, 8000, 32));
  const std::vector<uint8_t> first = Run(Bytes(tone));
  Run(Bytes(tone));
  ASSERT_TRUE(converter.set_output_format(MakeWaveFormat(3, 2, 8000, 32)));
  ASSERT_TRUE(converter.set_output_format(MakeWaveFormat(3, 1, 8000, 32)));
  EXPECT_EQ(Run(Bytes(tone)), first);
}

TEST_F(FormatConverterTest, EightBitSilenceStaysSilentFromTheFirstSample) {
  // 4800 bytes of 8-bit zero (128) through a rate change into each width and
  // channel road: every output sample is that width's zero.
  const struct {
    WAVEFORMATEXTENSIBLE in, out;
  } cases[] = {
      {MakeWaveFormat(1, 1, 8000, 8), MakeWaveFormat(3, 1, 48000, 32)},
      {MakeWaveFormat(1, 1, 48000, 8), MakeWaveFormat(3, 1, 44100, 32)},
      {MakeWaveFormat(1, 1, 16000, 8), MakeWaveFormat(1, 1, 8000, 16)},
      {MakeWaveFormat(1, 1, 8000, 8), MakeWaveFormat(1, 2, 16000, 8)},
      {MakeWaveFormat(1, 2, 8000, 8), MakeWaveFormat(3, 1, 48000, 32)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in.Format.nChannels << " x " << c.in.Format.nSamplesPerSec
                                    << " Hz -> " << c.out.Format.nChannels << " x "
                                    << c.out.Format.wBitsPerSample << " bits "
                                    << c.out.Format.nSamplesPerSec << " Hz");
    Set(c.in, c.out);
    const std::vector<uint8_t> out = Run(std::vector<uint8_t>(4800, 0x80));
    ASSERT_FALSE(out.empty());
    const int bits = c.out.Format.wBitsPerSample;
    for (size_t i = 0; i < out.size(); i += bits / 8) {
      if (bits == 32) {
        ASSERT_EQ(As<float>({out.begin() + i, out.begin() + i + 4}, 4)[0], 0.0f) << i;
      } else if (bits == 16) {
        ASSERT_EQ(As<int16_t>({out.begin() + i, out.begin() + i + 2}, 2)[0], 0) << i;
      } else {
        ASSERT_EQ(out[i], 0x80) << i;
      }
    }
  }
}

}  // namespace
}  // namespace aurivox
