#include "modules/PyRecode/recode_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace pyrecode {
namespace {

TEST(RecodeRules, AverageBitRate) {
  struct Case {
    int64_t bytes;
    uint64_t duration100ns;
    int32_t expected;
  } cases[] = {
      {104857600, 100 * 10000000ull, 7549747},
      {104857600, 0, 0},  // no duration: no division
      // 3 GB over 10 s is beyond int32: clamped.
      {3LL * 1024 * 1024 * 1024, 10 * 10000000ull, std::numeric_limits<int32_t>::max()},
      {0, 10 * 10000000ull, 0},
      {1000, 1, 2147483647},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AverageBitRate(c.bytes, c.duration100ns), c.expected) << c.bytes << " " << c.duration100ns;
}

TEST(RecodeRules, OutputSize) {
  struct Case {
    int32_t width, height, maxWidth;
    bool usable;
    int32_t outWidth, outHeight;
  } cases[] = {
      {1920, 1080, 1280, true, 1280, 720},
      {1920, 1082, 1280, true, 1280, 724},  // 721.33 truncated, rounded up to 4
      {1080, 1920, 1280, true, 1080, 1920},
      {1280, 720, 640, true, 640, 360},
      {640, 480, 1280, true, 640, 480},
      {1920, 1080, 0, true, 1920, 1080},  // no usable maximum: kept
      {0, 0, 1280, false, 0, 0},
      {100000, 100, 1280, true, 1280, 4},
      {20000, 20000, 30000, false, 20000, 20000},
  };
  for (const Case& c : cases) {
    int32_t w = -1, h = -1;
    EXPECT_EQ(OutputSize(c.width, c.height, c.maxWidth, &w, &h), c.usable) << c.width << "x" << c.height;
    EXPECT_EQ(w, c.outWidth) << c.width << "x" << c.height << " max " << c.maxWidth;
    EXPECT_EQ(h, c.outHeight) << c.width << "x" << c.height << " max " << c.maxWidth;
  }
}

TEST(RecodeRules, MakeEvenRoundsDown) {
  int32_t w = 1081, h = 721;
  EXPECT_TRUE(MakeEven(&w, &h));
  EXPECT_EQ(w, 1080);
  EXPECT_EQ(h, 720);
  EXPECT_FALSE(MakeEven(&w, &h));
}

TEST(RecodeRules, ProgressStepsAndEnd) {
  const uint64_t tenSeconds = 10 * 10000000ull;
  EXPECT_EQ(ProgressPercent(5.0, tenSeconds), 50);
  EXPECT_EQ(ProgressPercent(9.999, tenSeconds), 99);
  EXPECT_EQ(ProgressPercent(5.0, 0), 0);
  EXPECT_EQ(ProgressPercent(1e300, 1), std::numeric_limits<int32_t>::max());
  EXPECT_FALSE(ProgressDue(1, 0));
  EXPECT_TRUE(ProgressDue(2, 0));
  EXPECT_TRUE(ProgressDue(100, 100));  // every step past 99 is reported
  EXPECT_FALSE(ProgressDue(99, 98));
}

TEST(RecodeRules, ThumbnailSize) {
  struct Case {
    int32_t width, height, outWidth, outHeight;
  } cases[] = {
      {3000, 2000, 256, 170},  // 2000 / 11.71875 = 170.67
      {200, 100, 200, 100},
      {256, 300, 256, 300},
      {1920, 1080, 256, 144},
      {100000, 1, 256, 0},
  };
  for (const Case& c : cases) {
    int32_t w = 0, h = 0;
    ThumbnailSize(c.width, c.height, &w, &h);
    EXPECT_EQ(w, c.outWidth);
    EXPECT_EQ(h, c.outHeight);
  }
}

TEST(RecodeRules, TrackKbps) {
  EXPECT_EQ(TrackKbps(16000, 1.0), 128);
  EXPECT_EQ(TrackKbps(16000, 0.0), 0);
  EXPECT_EQ(TrackKbps(std::numeric_limits<int64_t>::max(), 1e-9), std::numeric_limits<int32_t>::max());
}

}  // namespace
}  // namespace pyrecode
