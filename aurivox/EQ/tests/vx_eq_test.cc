#include "aurivox/EQ/vx_eq.h"

#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace aurivox {
namespace {

constexpr int32_t kOk = VXEQ::kStatusOk;
constexpr int32_t kInvalid = VXEQ::kStatusInvalidArg;
constexpr int32_t kNull = VXEQ::kStatusNullPointer;

TEST(VXEQTest, SetAndGetValues) {
  VXEQ eq;
  eq.EqzOpen(48000, 16);
  struct {
    VX_EQ_Type type;
    unsigned index;
    unsigned long value;
    int32_t status;
    unsigned long read_back;  // EqzGetValue after the set, when it succeeded
  } cases[] = {
      {VX_EQ_BAND_GAIN, 2, 26000, kOk, 26000},
      {VX_EQ_BAND_GAIN, 3, 0, kOk, 0},
      {VX_EQ_BAND_GAIN, 4, 50000, kOk, 50000},
      {VX_EQ_BAND_GAIN, 10, 26000, kInvalid, 0},
      {VX_EQ_PRESET, 0, 19, kInvalid, 0},
      {VX_EQ_PRESET, 0, 18, kOk, 18},
      {VX_EQ_IZ_PRESET, 0, 15, kInvalid, 0},
      {VX_EQ_IZ_PRESET, 0, 14, kOk, 14},
      {VX_EQ_ENABLE, 0, 7, kOk, 1},
      {VX_EQ_RESERVED, 0, 7, kOk, 12345},
      {static_cast<VX_EQ_Type>(5), 0, 1, kInvalid, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.index << " " << c.value);
    // Presets rewrite every band: start each case from its own equaliser.
    VXEQ fresh;
    fresh.EqzOpen(48000, 16);
    EXPECT_EQ(fresh.EqzSetValue(c.type, c.index, c.value), c.status);
    if (c.status != kOk) continue;
    unsigned long got = 12345;
    EXPECT_EQ(fresh.EqzGetValue(c.type, c.index, &got), kOk);
    EXPECT_EQ(got, c.read_back);
  }
  EXPECT_EQ(eq.EqzGetValue(VX_EQ_BAND_GAIN, 0, nullptr), kNull);
  EXPECT_EQ(eq.EqzGetValue(static_cast<VX_EQ_Type>(9), 0, nullptr), kInvalid);
  unsigned long v;
  EXPECT_EQ(eq.EqzGetValue(VX_EQ_BAND_GAIN, 10, &v), kInvalid);

  // +30 dB is stored, weighted as +20 dB.
  ASSERT_EQ(eq.EqzSetValue(VX_EQ_BAND_GAIN, 4, 50000), kOk);
  EXPECT_FLOAT_EQ(eq.block()->gain[4], 30.0f);
  EXPECT_FLOAT_EQ(eq.block()->weight[4], VXEQ::EqzConvertdB(20.0f));
  EXPECT_FLOAT_EQ(VXEQ::EqzConvertdB(20.0f), 2.7f);
}

TEST(VXEQTest, PresetsMultiplyTheGlobalGain) {
  VXEQ eq;
  EXPECT_FLOAT_EQ(eq.block()->global_gain, std::pow(10.0f, 0.6f));
  eq.EqzSetValue(VX_EQ_PRESET, 0, 2);
  eq.EqzSetValue(VX_EQ_PRESET, 0, 2);
  EXPECT_NEAR(eq.block()->global_gain, std::pow(10.0f, 0.6f) * std::pow(10.0f, 12.0f / 20), 1e-4);
}

TEST(VXEQTest, FlatOrDisabledEqualiserLeavesTheBuffer) {
  std::vector<int16_t> samples = {1000, -2000, 3000, 32767, -32768};
  const std::vector<int16_t> original = samples;
  VXEQ eq;
  eq.EqzOpen(48000, 16);
  eq.EqzSetValue(VX_EQ_ENABLE, 0, 1);
  EXPECT_FALSE(eq.EqzFilter(samples.data(), samples.data(), 5, 1));
  eq.EqzSetValue(VX_EQ_PRESET, 0, 0);
  EXPECT_FALSE(eq.EqzFilter(samples.data(), samples.data(), 5, 1));
  EXPECT_EQ(samples, original);
  // Every other preset applies, "-0" gains included.
  for (unsigned p = 1; p < kEqzPresetCount; ++p) {
    VXEQ preset;
    preset.EqzOpen(48000, 16);
    preset.EqzSetValue(VX_EQ_ENABLE, 0, 1);
    preset.EqzSetValue(VX_EQ_PRESET, 0, p);
    std::vector<int16_t> copy = original;
    EXPECT_TRUE(preset.EqzFilter(copy.data(), copy.data(), 5, 1)) << p;
  }
  // Disabled with a gain set.
  eq.EqzSetValue(VX_EQ_BAND_GAIN, 0, 26000);
  eq.EqzSetValue(VX_EQ_ENABLE, 0, 0);
  EXPECT_FALSE(eq.EqzFilter(samples.data(), samples.data(), 5, 1));
  EXPECT_EQ(samples, original);
}

TEST(VXEQTest, BandsAboveHalfTheRateAreSilent) {
  struct {
    int rate;
    bool band8_active, band9_active;
  } cases[] = {{16000, true, false}, {22050, true, false}, {32000, true, true}};
  for (const auto& c : cases) {
    VXEQ eq;
    eq.EqzOpen(c.rate, 16);
    const vx_filter_block* b = eq.block();
    EXPECT_EQ(b->alpha[8] != 0.0f, c.band8_active) << c.rate;
    EXPECT_EQ(b->alpha[9] != 0.0f || b->gamma[9] != 0.0f || b->beta[9] != 0.0f, c.band9_active)
        << c.rate;
  }
}

// With only the silent 16 kHz band set at 16,000 Hz the output is the
// saturated, truncated 0.3 x: the sample routines show alone.
struct WidthCase {
  int bits;
  std::vector<uint8_t> in;
  std::vector<uint8_t> out;
};

TEST(VXEQTest, SampleWidthsKeepTheirScale) {
  const WidthCase cases[] = {
      // 8-bit unsigned, 128 is zero: 255 -> 127 -> 38; 0 -> -128 -> -38.
      {8, {255, 0, 128}, {166, 90, 128}},
      {16, {0xFF, 0x7F, 0x00, 0x80}, {0x66, 0x26, 0x9A, 0xD9}},
      // 0x7FFFFF -> 2516582 (0x266666); 0x800000 -> -2516582 (0xD9999A).
      {24, {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80}, {0x66, 0x66, 0x26, 0x9A, 0x99, 0xD9}},
  };
  for (const WidthCase& c : cases) {
    SCOPED_TRACE(c.bits);
    VXEQ eq;
    eq.EqzOpen(16000, c.bits);
    eq.EqzSetValue(VX_EQ_ENABLE, 0, 1);
    eq.EqzSetValue(VX_EQ_BAND_GAIN, 9, 26000);
    // Exactly sized buffers: ASan catches a byte read or written beyond them.
    std::vector<uint8_t> in(c.in), out(c.out.size(), 0xEE);
    const int frames = static_cast<int>(in.size()) / (c.bits / 8);
    ASSERT_TRUE(eq.EqzFilter(out.data(), in.data(), frames, 1));
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(in, c.in);
  }
}

TEST(VXEQTest, UnsupportedWidthsAndChannelCountsFilterNothing) {
  std::vector<int32_t> samples = {100000, -5, 7, 9};
  const std::vector<int32_t> original = samples;
  VXEQ eq;
  eq.EqzOpen(48000, 32);
  eq.EqzSetValue(VX_EQ_ENABLE, 0, 1);
  eq.EqzSetValue(VX_EQ_BAND_GAIN, 5, 26000);
  EXPECT_FALSE(eq.EqzFilter(samples.data(), samples.data(), 4, 1));
  EXPECT_EQ(samples, original);

  VXEQ wide;
  wide.EqzOpen(48000, 16);
  wide.EqzSetValue(VX_EQ_ENABLE, 0, 1);
  wide.EqzSetValue(VX_EQ_BAND_GAIN, 5, 26000);
  std::vector<int16_t> frame(9, 100);
  EXPECT_FALSE(wide.EqzFilter(frame.data(), frame.data(), 1, 9));
  EXPECT_EQ(frame, std::vector<int16_t>(9, 100));
  EXPECT_TRUE(wide.EqzFilter(frame.data(), frame.data(), 1, 8));
}

TEST(VXEQTest, LongBlocksEqualTheSameSamplesInPieces) {
  std::vector<int16_t> samples(40000 * 2);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>((i * 7919) % 20000 - 10000);
  std::vector<int16_t> whole = samples, pieces = samples, separate(samples.size());
  VXEQ a, b;
  for (VXEQ* eq : {&a, &b}) {
    eq->EqzOpen(48000, 16);
    eq->EqzSetValue(VX_EQ_ENABLE, 0, 1);
    eq->EqzSetValue(VX_EQ_PRESET, 0, 7);
  }
  ASSERT_TRUE(a.EqzFilter(whole.data(), whole.data(), 40000, 2));
  // The history carries from call to call; out and in may differ.
  ASSERT_TRUE(b.EqzFilter(separate.data(), pieces.data(), 12345, 2));
  ASSERT_TRUE(b.EqzFilter(separate.data() + 12345 * 2, pieces.data() + 12345 * 2, 40000 - 12345, 2));
  EXPECT_EQ(whole, separate);
  EXPECT_EQ(pieces, samples);
}

TEST(VxEqExtTest, CutsTheMidBandAndDoublesSaturating) {
  VxEqExt eq;
  const unsigned long want[10] = {20000, 20000, 20000, 20000, 10000, 0, 10000, 20000, 20000, 20000};
  for (unsigned band = 0; band < 10; ++band) {
    unsigned long gain;
    ASSERT_EQ(eq.EqzGetValue(VX_EQ_BAND_GAIN, band, &gain), kOk);
    EXPECT_EQ(gain, want[band]) << band;
  }
  // A constant input settles at 0.3 x, doubled.
  std::vector<short> dc(4800, 32767);
  eq.Run(4800, dc.data());
  EXPECT_EQ(dc.back(), 19660);

  // The input that drives the last output furthest: full scale with the
  // signs of the impulse response, reversed.
  const unsigned n = 480;
  std::vector<short> impulse(n, 0);
  impulse[0] = 32767;
  VxEqExt probe;
  probe.Run(n, impulse.data());
  for (int sign : {1, -1}) {
    std::vector<short> worst(n);
    for (unsigned i = 0; i < n; ++i)
      worst[i] = (impulse[n - 1 - i] >= 0) == (sign > 0) ? 32767 : -32768;
    VxEqExt fresh;
    fresh.Run(n, worst.data());
    EXPECT_EQ(worst.back(), sign > 0 ? 32767 : -32768);
  }
}

}  // namespace
}  // namespace aurivox
