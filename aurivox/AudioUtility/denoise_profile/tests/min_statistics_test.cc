#include "aurivox/AudioUtility/denoise_profile/min_statistics.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace aurivox {
namespace {

TEST(MinStatisticsTest, DerivedSizesPerRate) {
  struct {
    int rate;
    int v, d, count;
    float md, mv;
  } cases[] = {
      {48000, 18, 144, 8, 0.9022f, 0.6921f},
      {44100, 17, 136, 8, 0.8982f, 0.6848f},
      {32000, 12, 96, 8, 0.8769f, 0.6375f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    MinStatistics ms;
    ASSERT_TRUE(ms.init(512.0f / c.rate, 513));
    EXPECT_EQ(ms.subwindow_length(), c.v);
    EXPECT_EQ(ms.window_length(), c.d);
    EXPECT_EQ(ms.subwindow_count(), c.count);
    EXPECT_NEAR(ms.md(), c.md, 5e-5);
    EXPECT_NEAR(ms.mv(), c.mv, 5e-5);
  }
}

TEST(MinStatisticsTest, LongFramesShortenTheWindow) {
  MinStatistics ms;
  ASSERT_TRUE(ms.init(0.1f, 16));  // 1.536 / (8 x 0.1) rounds to 2
  EXPECT_EQ(ms.subwindow_length(), 4);
  EXPECT_EQ(ms.subwindow_count(), 4);
  EXPECT_EQ(ms.window_length(), 16);
  ASSERT_TRUE(ms.init(2.0f, 16));
  EXPECT_EQ(ms.subwindow_count(), 1);
}

TEST(MinStatisticsTest, MhValsInterpolatesAndSaturates) {
  struct {
    float d, m, h;
  } cases[] = {
      {1, 0, 0}, {140, 0.9f, 4.35f}, {300, 0.94f, 5}, {500, 0.94f, 5}, {144, 0.9022f, 4.3295f},
  };
  for (const auto& c : cases) {
    float m, h, d;
    MinStatistics::mhvals(c.d, m, h, d);
    EXPECT_NEAR(m, c.m, 5e-5) << c.d;
    EXPECT_NEAR(h, c.h, 5e-4) << c.d;
    EXPECT_EQ(d, c.d);
  }
  float m, h, d;
  MinStatistics::mhvals(144, m, h, d);
  EXPECT_GT(m, 0.9f);
  EXPECT_LT(m, 0.91f);
}

TEST(MinStatisticsTest, FirstFrameIsItsOwnEstimateAndSilenceStaysZero) {
  MinStatistics ms;
  ASSERT_TRUE(ms.init(512.0f / 48000, 513));
  std::vector<float> power(513), noise(513, -1.0f);
  for (int k = 0; k < 513; ++k) power[k] = 1.0f + k;
  ms.process_frame(power.data(), noise.data());
  EXPECT_EQ(noise, power);

  ms.reset();
  std::vector<float> silence(513, 0.0f);
  for (int frame = 0; frame < 40; ++frame) {
    ms.process_frame(silence.data(), noise.data());
    for (float n : noise) ASSERT_EQ(n, 0.0f) << frame;
  }
}

TEST(MinStatisticsTest, FollowsAStepDownWithinTheSubwindow) {
  MinStatistics ms;
  ASSERT_TRUE(ms.init(512.0f / 48000, 4));
  std::vector<float> loud(4, 10.0f), quiet(4, 1.0f), noise(4);
  for (int i = 0; i < 200; ++i) ms.process_frame(loud.data(), noise.data());
  const float before = noise[0];
  for (int i = 0; i < 17; ++i) ms.process_frame(quiet.data(), noise.data());
  EXPECT_LT(noise[0], before / 4);
}

}  // namespace
}  // namespace aurivox
