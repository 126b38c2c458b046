#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "aurivox/AudioUtility/denoise_profile/mono_buffer.h"
#include "aurivox/AudioUtility/denoise_profile/wave_format_helper.h"

namespace aurivox {
namespace {

struct FloatCase {
  int bits;
  std::vector<uint8_t> bytes;  // interleaved stereo, one frame per pair
  std::vector<float> left;
  std::vector<float> right;
};

TEST(MonoBufferTest, DeinterleavesToFullScaleFloats) {
  const FloatCase cases[] = {
      {8, {128, 0, 255, 128}, {0.0f, 0.9921875f}, {-1.0f, 0.0f}},
      {16, {0x00, 0x80, 0xFF, 0x7F, 0, 0, 0x01, 0}, {-1.0f, 0.0f}, {0.999969482421875f, 1.0f / 32768}},
      {24, {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F}, {-1.0f}, {0.99999988079071f}},
  };
  for (const FloatCase& c : cases) {
    SCOPED_TRACE(c.bits);
    MonoBuffer buffer;
    // Exactly sized input: ASan catches a read beyond the last sample.
    std::vector<uint8_t> in(c.bytes);
    buffer.deinterleave_float(in.data(), 2, c.bits, static_cast<int>(c.left.size()));
    for (size_t i = 0; i < c.left.size(); ++i) {
      EXPECT_FLOAT_EQ(buffer.plane(0)[i], c.left[i]);
      EXPECT_FLOAT_EQ(buffer.plane(1)[i], c.right[i]);
    }
  }
}

TEST(MonoBufferTest, RawRoundTripKeepsEveryByte) {
  for (int bits : {8, 16, 24, 32}) {
    SCOPED_TRACE(bits);
    const int bytes = bits / 8;
    std::vector<uint8_t> in(static_cast<size_t>(bytes) * 2 * 5);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i * 37 + 0x80);
    MonoBuffer buffer;
    buffer.deinterleave(in.data(), 2, bits, 5);
    std::vector<uint8_t> out(in.size());
    buffer.interleave(2, bits, 5, out.data());
    EXPECT_EQ(out, in);
  }
  // 24-bit raw samples sit in the top of the element.
  const uint8_t sample[3] = {0x56, 0x34, 0x92};
  MonoBuffer buffer;
  buffer.deinterleave(sample, 1, 24, 1);
  int32_t raw;
  std::memcpy(&raw, buffer.plane(0), 4);
  EXPECT_EQ(raw, static_cast<int32_t>(0x92345600u));
}

TEST(MonoBufferTest, GrowsOnlyWhenTooSmall) {
  MonoBuffer buffer;
  buffer.resize(1024);
  const float* before = buffer.plane(0);
  std::vector<float> in(2048 * 2);
  buffer.deinterleave_float(in.data(), 2, 32, 512);
  EXPECT_EQ(buffer.plane(0), before);
  EXPECT_EQ(buffer.capacity(), 1024);
  buffer.deinterleave_float(in.data(), 2, 32, 2048);
  EXPECT_EQ(buffer.capacity(), 2048);
}

TEST(MonoBufferTest, NullBuffersAndWideFormatsAreLeftAlone) {
  MonoBuffer buffer;
  buffer.deinterleave_float(nullptr, 1, 16, 4);
  buffer.deinterleave(nullptr, 1, 16, 4);
  EXPECT_EQ(buffer.capacity(), 0);
  const int16_t in[3] = {1, 2, 3};
  buffer.deinterleave_float(in, 3, 16, 1);
  EXPECT_EQ(buffer.capacity(), 0);
  buffer.interleave(1, 16, 4, nullptr);
}

WAVEFORMATEXTENSIBLE Format(uint16_t tag, const WaveGuid& sub) {
  WAVEFORMATEXTENSIBLE f{};
  f.Format.wFormatTag = tag;
  f.Format.nChannels = 2;
  f.Format.nSamplesPerSec = 44100;
  f.Format.wBitsPerSample = 16;
  f.Format.nBlockAlign = 4;
  f.SubFormat = sub;
  return f;
}

TEST(WaveFormatHelperTest, ClassifiesFloatFormats) {
  WaveGuid junk = KSDATAFORMAT_SUBTYPE_PCM;
  junk.Data4[7] = 0x12;
  struct {
    uint16_t tag;
    WaveGuid sub;
    bool is_float;
  } cases[] = {
      {kWaveFormatIeeeFloat, junk, true},
      {kWaveFormatExtensible, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, true},
      {kWaveFormatExtensible, KSDATAFORMAT_SUBTYPE_PCM, false},
      {kWaveFormatPcm, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, false},
  };
  for (const auto& c : cases) {
    const WAVEFORMATEXTENSIBLE f = Format(c.tag, c.sub);
    EXPECT_EQ(WaveFormatHelper(f).IsFloat(), c.is_float) << c.tag;
    EXPECT_EQ(WaveFormatHelper(f.Format).IsFloat(), c.tag == kWaveFormatIeeeFloat);
  }
}

TEST(WaveFormatHelperTest, ConvertToFloatDescribes32BitFloat) {
  WAVEFORMATEXTENSIBLE plain = Format(kWaveFormatPcm, KSDATAFORMAT_SUBTYPE_PCM);
  EXPECT_EQ(WaveFormatHelper::ConvertToFloat(plain), 352800u);
  EXPECT_EQ(plain.Format.nBlockAlign, 8);
  EXPECT_EQ(plain.Format.wFormatTag, kWaveFormatIeeeFloat);
  EXPECT_EQ(plain.Format.wBitsPerSample, 32);

  WAVEFORMATEXTENSIBLE ext = Format(kWaveFormatExtensible, KSDATAFORMAT_SUBTYPE_PCM);
  EXPECT_EQ(WaveFormatHelper::ConvertToFloat(ext), 352800u);
  EXPECT_EQ(ext.Format.wFormatTag, kWaveFormatExtensible);
  EXPECT_EQ(ext.Samples.wValidBitsPerSample, 32);
  EXPECT_TRUE(WaveFormatHelper(ext).IsFloat());
}

}  // namespace
}  // namespace aurivox
