#include "aurivox/AudioUtility/pitch_detector.h"

#include <vector>

#include <gtest/gtest.h>

namespace aurivox {
namespace {

constexpr float kBin = 48000.0f / 2048;

TEST(PitchDetectorTest, StrongestPeakAt1200ProposesOnly600And400) {
  PitchDetector detector(48000);
  // 2400 / 3 = 800 sits on the upper bound and is not a candidate.
  const std::vector<float> hz = {1200, 2400, 3600, 4800};
  std::vector<float> positions;
  for (float f : hz) positions.push_back(f / kBin);
  float frequency = -1, error = -1;
  detector.two_way_mismatch(positions, {0, -10, -20, -30}, 50, 800, frequency, error);
  EXPECT_NEAR(frequency, 600.0f, 1e-3);
  EXPECT_GT(error, 0.0f);
}

TEST(PitchDetectorTest, NoCandidateOrTooFewPeaksGiveZero) {
  PitchDetector detector(48000);
  float frequency = -1, error = -1;
  // Candidates 1200, 800 (bound), 2400, 1600, 3600: none inside.
  detector.two_way_mismatch({2400 / kBin, 4800 / kBin, 7200 / kBin, 9600 / kBin},
                            {0, -1, -2, -3}, 50, 800, frequency, error);
  EXPECT_EQ(frequency, 0.0f);
  EXPECT_EQ(error, 0.0f);
  detector.two_way_mismatch({10, 20, 30}, {0, 0, 0}, 50, 800, frequency, error);
  EXPECT_EQ(frequency, 0.0f);
  EXPECT_EQ(error, 0.0f);
}

TEST(PitchDetectorTest, RefusesBlocksAndRatesItIsNotBuiltFor) {
  std::vector<unsigned char> block(2 * 481, 0);
  float f = -1, e = -1, c = -1;
  PitchDetector detector(48000);
  EXPECT_EQ(detector.process(block.data(), 481, f, e, c), PitchDetector::kStatusInvalidArg);
  EXPECT_EQ(f, 0.0f);
  EXPECT_EQ(detector.process(block.data(), -1, f, e, c), PitchDetector::kStatusInvalidArg);
  EXPECT_EQ(detector.process(nullptr, 480, f, e, c), PitchDetector::kStatusNullPointer);
  PitchDetector no_rate(0);
  EXPECT_EQ(no_rate.process(block.data(), 480, f, e, c), PitchDetector::kStatusInvalidArg);
}

TEST(PitchDetectorTest, ResetStartsAnEmptyFrame) {
  PitchDetector detector(48000);
  std::vector<unsigned char> block(2 * 480, 0);
  for (int i = 0; i < 480; ++i) block[2 * i + 1] = static_cast<unsigned char>(i % 7 ? 0x10 : 0xF0);
  float f, e, c;
  for (int n = 0; n < 5; ++n) ASSERT_EQ(detector.process(block.data(), 480, f, e, c), 0);
  EXPECT_NE(c, 0.0f);  // the fifth block completed a frame
  detector.reset();
  for (int n = 0; n < 4; ++n) {
    ASSERT_EQ(detector.process(block.data(), 480, f, e, c), 0);
    EXPECT_EQ(c, 0.0f) << n;
  }
  ASSERT_EQ(detector.process(block.data(), 480, f, e, c), 0);
  EXPECT_NE(c, 0.0f);
}

}  // namespace
}  // namespace aurivox
