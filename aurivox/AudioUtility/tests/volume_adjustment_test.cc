#include "aurivox/AudioUtility/volume_adjustment.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace aurivox {
namespace {

constexpr uint64_t kMono = 0x200;
constexpr uint64_t kStereo = 0x600;

std::vector<uint8_t> Pack(const std::vector<int>& samples, int bits) {
  std::vector<uint8_t> out(samples.size() * (bits / 8));
  uint8_t* p = out.data();
  for (int s : samples) (bits == 16 ? putDRCSample16 : putDRCSample24)(s, p);
  return out;
}

std::vector<int> Unpack(const std::vector<uint8_t>& bytes, int bits) {
  std::vector<int> out;
  const uint8_t* p = bytes.data();
  while (p < bytes.data() + bytes.size()) out.push_back((bits == 16 ? getDRCSample16 : getDRCSample24)(p));
  return out;
}

TEST(VolumeAdjustmentTest, Sample24AccessorsKeepSixteenBitPrecision) {
  const uint8_t bytes[] = {0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80};
  const uint8_t* p = bytes;
  EXPECT_EQ(getDRCSample24(p), 0x1234);
  EXPECT_EQ(getDRCSample24(p), 0);  // -1 / 256 truncates toward zero
  EXPECT_EQ(getDRCSample24(p), -32768);
  EXPECT_EQ(p, bytes + 9);
  uint8_t out[3] = {0xAA, 0xAA, 0xAA};
  uint8_t* q = out;
  putDRCSample24(0x1234, q);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{0x00, 0x34, 0x12}));
}

TEST(VolumeAdjustmentTest, AllChannelsAtZeroDbLeaveTheBlockUnchanged) {
  for (int bits : {16, 24}) {
    VolumeAdjustment v;
    ASSERT_EQ(v.VXVBInit(kStereo, 48000, bits), 0);
    std::vector<int> samples;
    for (int i = 0; i < 960; ++i) samples.push_back((i * 977) % 65535 - 32767);
    const std::vector<uint8_t> in = Pack(samples, bits);
    std::vector<uint8_t> inplace = in;
    ASSERT_EQ(v.VXVBProcess(inplace.data(), inplace.data(), 480), 0);
    EXPECT_EQ(inplace, in);
    std::vector<uint8_t> out(in.size(), 0);
    ASSERT_EQ(v.VXVBProcess(in.data(), out.data(), 480), 0);
    EXPECT_EQ(out, in);
  }
}

TEST(VolumeAdjustmentTest, ZeroDbChannelPassesWhileTheOtherIsScaled) {
  VolumeAdjustment v;
  ASSERT_EQ(v.VXVBInit(kStereo, 48000, 16), 0);
  ASSERT_EQ(v.VXVBSetVolume(0x200, -6.0f), 0);
  EXPECT_EQ(v.active_channels(), 1);
  std::vector<int> samples;
  for (int i = 0; i < 200; ++i) samples.insert(samples.end(), {10000, 30000});
  std::vector<uint8_t> out(samples.size() * 2, 0);
  ASSERT_EQ(v.VXVBProcess(Pack(samples, 16).data(), out.data(), 200), 0);
  const std::vector<int> got = Unpack(out, 16);
  for (int f = 0; f < 200; ++f) {
    ASSERT_EQ(got[2 * f], (10000 * 4105) >> 13) << f;  // -6 dB in Q13
    ASSERT_EQ(got[2 * f + 1], 30000) << f;
  }
}

TEST(VolumeAdjustmentTest, VolumesFollowTheChannelMask) {
  VolumeAdjustment v;
  ASSERT_EQ(v.VXVBInit(kStereo, 48000, 16), 0);
  ASSERT_EQ(v.VXVBSetVolume(0x400, 7.5f), 0);
  float db = 0;
  int db_int = 0;
  EXPECT_EQ(v.VXVBGetVolume(0x400, &db), 0);
  EXPECT_EQ(db, 7.5f);
  EXPECT_EQ(v.VXVBGetVolume(0x600, &db), 0);  // first channel of the mask
  EXPECT_EQ(db, 0.0f);
  EXPECT_EQ(v.VXVBGetVolume(0x400, &db_int), 0);
  EXPECT_EQ(db_int, 7);
  EXPECT_EQ(v.VXVBGetVolume(0x001, &db), 1);
  EXPECT_EQ(db, 0.0f);
  EXPECT_EQ(v.VXVBGetVolume(0x400, static_cast<float*>(nullptr)),
            VolumeAdjustment::kStatusNullPointer);
  // A mask naming no present channel changes nothing but recounts.
  EXPECT_EQ(v.active_channels(), 1);
  ASSERT_EQ(v.VXVBSetVolume(0x001, 3.0f), 0);
  EXPECT_EQ(v.active_channels(), 1);
  ASSERT_EQ(v.VXVBSetVolume(0x400, 0.0f), 0);
  EXPECT_EQ(v.active_channels(), 0);
  EXPECT_EQ(v.VXVBSetVolume(0x400, std::nanf("")), VolumeAdjustment::kStatusInvalidArg);
  EXPECT_EQ(v.VXVBSetVolume(0x400, INFINITY), VolumeAdjustment::kStatusInvalidArg);
  EXPECT_EQ(v.active_channels(), 0);
}

TEST(VolumeAdjustmentTest, RefusedFormats) {
  uint8_t block[64] = {};
  VolumeAdjustment fresh;
  EXPECT_EQ(fresh.VXVBProcess(block, block, 4), VolumeAdjustment::kStatusNotReady);
  VolumeAdjustment eight;
  EXPECT_EQ(eight.VXVBInit(kMono, 48000, 8), 1);
  EXPECT_EQ(eight.VXVBProcess(block, block, 4), VolumeAdjustment::kStatusNotReady);
  VolumeAdjustment none;
  EXPECT_EQ(none.VXVBInit(0x800, 48000, 16), 1);  // bit 11 names no channel
  EXPECT_EQ(none.channel_count(), 0);
  EXPECT_EQ(none.VXVBProcess(block, block, 4), VolumeAdjustment::kStatusNotReady);
  VolumeAdjustment released;
  ASSERT_EQ(released.VXVBInit(kMono, 48000, 16), 0);
  released.VXVBDeInit();
  EXPECT_EQ(released.VXVBProcess(block, block, 4), VolumeAdjustment::kStatusNotReady);
  EXPECT_EQ(released.dspDRCProcess(nullptr, 0, 1, 32766), 1);
}

TEST(VolumeAdjustmentTest, SixDbOnTwentyThousandIsLimited) {
  VolumeAdjustment v;
  ASSERT_EQ(v.VXVBInit(kMono, 48000, 16), 0);
  ASSERT_EQ(v.VXVBSetVolume(kMono, 6.0f), 0);
  // 20000 becomes 39904 after the Q13 gain; a ramp above it must stay ordered.
  std::vector<int> samples(480, 20000);
  for (int i = 240; i < 480; ++i) samples[i] = 20000 + (i - 240) * 50;
  std::vector<uint8_t> block = Pack(samples, 16);
  ASSERT_EQ(v.VXVBProcess(block.data(), block.data(), 480), 0);
  const std::vector<int> got = Unpack(block, 16);
  for (int i = 10; i < 480; ++i) {
    ASSERT_LE(got[i], 32766) << i;
    ASSERT_GT(got[i], 20000) << i;
    if (i > 10) {
      ASSERT_GE(got[i], got[i - 1]) << i;
    }
  }
  EXPECT_GE(got[479], 32765);  // the block's peak lands on the limit
}

// Across consecutive blocks of loud noise: the limit holds everywhere, and
// within each curve a larger input never gives a smaller output.
TEST(VolumeAdjustmentTest, LimitHoldsAndOutputIsMonotoneInInput) {
  struct Case {
    int bits;
    float db;
    int frames;
  } cases[] = {{16, 3, 480},  {16, 6, 480},   {16, 12, 2400}, {16, 20, 3000},
               {24, 6, 480},  {24, 12, 1000}, {32, 6, 480},   {32, 12, 3000},
               {32, 20, 2399}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.db << " dB, " << c.frames);
    VolumeAdjustment v;
    ASSERT_EQ(v.VXVBInit(kStereo, 48000, c.bits), 0);
    ASSERT_EQ(v.VXVBSetVolume(kStereo, c.db), 0);
    std::mt19937 rng(c.frames + c.bits);
    std::uniform_real_distribution<double> amp(-1.0, 1.0);
    for (int round = 0; round < 6; ++round) {
      const double level = round % 2 ? 0.9 : 0.3;
      std::vector<std::pair<double, double>> curve[2];  // frames >= 10 of each limiter block
      const int block_start[2] = {0, c.frames >= 2400 ? 1600 : c.frames};
      if (c.bits == 32) {
        std::vector<float> buf(c.frames * 2);
        for (float& s : buf) s = static_cast<float>(amp(rng) * level);
        const std::vector<float> in = buf;
        ASSERT_EQ(v.VXVBProcess(reinterpret_cast<uint8_t*>(buf.data()),
                                reinterpret_cast<uint8_t*>(buf.data()), c.frames), 0);
        for (int i = 0; i < c.frames * 2; ++i) {
          ASSERT_LE(std::fabs(buf[i]), 1.0f) << i;
          const int f = i / 2;
          const int b = f >= block_start[1] ? 1 : 0;
          if (f - block_start[b] >= 10) curve[b].push_back({std::fabs(in[i]), std::fabs(buf[i])});
        }
      } else {
        std::vector<int> samples(c.frames * 2);
        for (int& s : samples) s = static_cast<int>(amp(rng) * level * 32767);
        std::vector<uint8_t> block = Pack(samples, c.bits);
        ASSERT_EQ(v.VXVBProcess(block.data(), block.data(), c.frames), 0);
        const std::vector<int> got = Unpack(block, c.bits);
        for (int i = 0; i < c.frames * 2; ++i) {
          ASSERT_LE(std::abs(got[i]), 32766) << i;
          const int f = i / 2;
          const int b = f >= block_start[1] ? 1 : 0;
          if (f - block_start[b] >= 10) curve[b].push_back({std::abs(samples[i]), std::abs(got[i])});
        }
      }
      for (auto& pairs : curve) {
        std::sort(pairs.begin(), pairs.end());
        for (size_t i = 1; i < pairs.size(); ++i)
          ASSERT_GE(pairs[i].second, pairs[i - 1].second) << pairs[i].first;
      }
    }
  }
}

TEST(VolumeAdjustmentTest, FirstTenFramesCrossFadeFromThePreviousCurve) {
  VolumeAdjustment v;
  ASSERT_EQ(v.VXVBInit(kMono, 48000, 16), 0);
  ASSERT_EQ(v.VXVBSetVolume(kMono, 12.0f), 0);
  std::vector<uint8_t> loud = Pack(std::vector<int>(480, 30000), 16);
  ASSERT_EQ(v.VXVBProcess(loud.data(), loud.data(), 480), 0);
  // A quieter block: its peak is lower, so its curve lets more through.
  std::vector<uint8_t> block = Pack(std::vector<int>(480, 12000), 16);
  ASSERT_EQ(v.VXVBProcess(block.data(), block.data(), 480), 0);
  const std::vector<int> got = Unpack(block, 16);
  for (int i = 11; i < 480; ++i) ASSERT_EQ(got[i], got[10]);
  for (int i = 1; i < 10; ++i) EXPECT_LE(got[i - 1], got[i]) << i;
  EXPECT_LT(got[0], got[10]);
}

}  // namespace
}  // namespace aurivox
