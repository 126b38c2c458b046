#include "vxrtc/stats/stats_math.h"

#include <gtest/gtest.h>

#include <vector>

#include "vxrtc/stats/rtp_loss_counter.h"

namespace vxrtc {
namespace {

TEST(StatsMathTest, KbitrateKeepsThirtyTwoBitArithmetic) {
  struct Row {
    uint64_t bytes;
    int64_t duration_ms;
    uint32_t expected;
  };
  const Row rows[] = {
      {1000, 0, 8000},  // 0 ms counts as 1 ms
      {62500, 5000, 100},
      {16000, 5000, 25},  // 100 audio frames of 160 bytes
      {536870912, 1, 0},  // 2^29 bytes: the multiplication by 8 wraps to 0
      {536870913, 1, 8},
      {(1ull << 32) + 1000, 1000, 8},  // only the low 32 bits of the bytes count
      {1000, (1ll << 32), 8000},       // a low half of 0 counts as 1 ms, not a division by zero
      {1000, (1ll << 32) + 8, 1000},
  };
  for (const Row& row : rows)
    EXPECT_EQ(row.expected, CalculateKbitrate(row.bytes, row.duration_ms))
        << row.bytes << " bytes over " << row.duration_ms << " ms";
}

TEST(StatsMathTest, FrameRateKeepsThirtyTwoBitArithmetic) {
  EXPECT_EQ(24u, CalculateFrameRate(120, 5000));
  EXPECT_EQ(20u, CalculateFrameRate(100, 5000));
  EXPECT_EQ(5000u, CalculateFrameRate(5, 0));
  // 4294968 * 1000 wraps to 704 in 32 bits.
  EXPECT_EQ(704u, CalculateFrameRate(4294968, 1));
}

TEST(StatsMathTest, AverageAndPopulationDeviationTruncate) {
  struct Row {
    std::vector<int64_t> samples;
    uint32_t average;
    int32_t deviation;
  };
  const Row rows[] = {
      {{10, 20, 30}, 20, 8},      // sqrt(66.67)
      {{0, 40, 40, 40}, 30, 17},  // sqrt(300)
      {{7}, 7, 0},
      {{}, 0, 0},
  };
  for (const Row& row : rows) {
    uint32_t average = 99;
    int32_t deviation = 99;
    EXPECT_TRUE(CalculateAvgAndSd(row.samples, &average, &deviation));
    EXPECT_EQ(row.average, average);
    EXPECT_EQ(row.deviation, deviation);
  }
}

TEST(RtpLossCounterTest, CountsSkippedNumbersOnlyForForwardSteps) {
  struct Row {
    uint16_t seq;
    uint32_t lost;
  };
  const Row rows[] = {
      {65530, 0},              // first packet
      {65531, 0}, {65534, 2},  // 65532 and 65533 skipped
      {1, 2},                  // 65535 and 0 skipped across the wrap
      {65535, 0},              // late: no 65536-packet "loss"
      {1, 0},                  // repeated
      {2, 0},     {30000, 0},  // a jump is not believed at once
      {3, 0},                  // the stream goes on where it was
      {40000, 0}, {40001, 0},  // two in a row after a jump: restart there
      {40005, 3},
  };
  RtpLossCounter counter;
  for (const Row& row : rows) EXPECT_EQ(row.lost, counter.OnPacket(row.seq)) << row.seq;
}

}  // namespace
}  // namespace vxrtc
