#include "aurivox/AudioUtility/filter_generator.h"

#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "aurivox/AudioUtility/polynomial.h"

namespace aurivox {
namespace {

constexpr double kPi = FilterGenerator::kPi;

TEST(FilterGeneratorTest, LowPassTapCountsAndSymmetry) {
  struct Case {
    double attenuation, transition;
    unsigned taps;
  } cases[] = {{40, 0.1 * kPi, 46}, {40, 0.2 * kPi, 24}, {60, kPi / 6, 44}};
  for (const Case& c : cases) {
    float* taps = nullptr;
    unsigned count = 99;
    ASSERT_EQ(FilterGenerator().getLowPassFilter(&taps, count, c.attenuation, c.transition,
                                                 0.3 * kPi), 1);
    std::unique_ptr<float[]> owned(taps);
    ASSERT_EQ(count, c.taps);
    for (unsigned n = 0; n < count; ++n) EXPECT_EQ(taps[n], taps[count - 1 - n]);
  }
}

TEST(FilterGeneratorTest, NullOutputsAreRefused) {
  FilterGenerator g;
  unsigned count = 0;
  int shift = 0;
  std::vector<int> q;
  EXPECT_EQ(g.getLowPassFilter(nullptr, count, 40, 0.1, 1.0), 0);
  EXPECT_EQ(g.getHighPassFilter(nullptr, 40, 0.1, 1.0), 0);
  EXPECT_EQ(g.getDifferentiator(nullptr, 40, 4), 0);
  EXPECT_EQ(g.getCustomFIRLinearPhaseFilter(nullptr, {}, {}), 0);
  EXPECT_EQ(g.getQuantizedFilter({1.0f}, nullptr, 15, &shift), 0);
  EXPECT_EQ(g.getQuantizedFilter({1.0f}, &q, 15, nullptr), 0);
  std::vector<float> taps;
  EXPECT_EQ(g.getCustomFIRLinearPhaseFilter(&taps, {1.0}, {}), 0);
  EXPECT_EQ(g.getCustomFIRLinearPhaseFilter(&taps, {0.0}, {1.0}), 0);
}

TEST(FilterGeneratorTest, HighPassBlocksDcAndDifferentiatorIsAntisymmetric) {
  FilterGenerator g;
  std::vector<float> hp;
  ASSERT_EQ(g.getHighPassFilter(&hp, 60, 0.1 * kPi, 0.5 * kPi), 1);
  ASSERT_EQ(hp.size(), 74u);
  double dc = 0;
  for (float t : hp) dc += t;
  EXPECT_NEAR(dc, 0.0, 2e-3);

  std::vector<float> diff;
  ASSERT_EQ(g.getDifferentiator(&diff, 40, 6), 1);
  ASSERT_EQ(diff.size(), 7u);
  EXPECT_FLOAT_EQ(diff[3], 1.0f);  // 1 x w[alpha]
  for (int n = 0; n < 3; ++n) EXPECT_NEAR(diff[n], -diff[6 - n], 1e-6);
  ASSERT_EQ(g.getDifferentiator(&diff, 40, -1), 1);
  EXPECT_TRUE(diff.empty());
  ASSERT_EQ(g.getDifferentiator(&diff, 40, 0), 1);
  ASSERT_EQ(diff.size(), 1u);
  EXPECT_FLOAT_EQ(diff[0], 1.0f);
}

TEST(FilterGeneratorTest, CustomZeroPairsGiveNormalisedLinearPhase) {
  std::vector<float> taps;
  ASSERT_EQ(FilterGenerator().getCustomFIRLinearPhaseFilter(&taps, {0.5}, {kPi / 3}), 1);
  // [1, -0.5, 0.25] x [1, -2, 4] = [1, -2.5, 5.25, -2.5, 1], sum 12.25.
  const float want[] = {1 / 12.25f, -2.5f / 12.25f, 5.25f / 12.25f, -2.5f / 12.25f, 1 / 12.25f};
  ASSERT_EQ(taps.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(taps[i], want[i], 1e-6);
}

TEST(FilterGeneratorTest, QuantizerScalesBySumOfMagnitudes) {
  std::vector<int> q;
  int shift = 0;
  ASSERT_EQ(FilterGenerator().getQuantizedFilter({1.5f, -1.0f, 0.5f}, &q, 15, &shift), 1);
  EXPECT_EQ(shift, 13);
  EXPECT_EQ(q, (std::vector<int>{12288, -8192, 4096}));
  ASSERT_EQ(FilterGenerator().getQuantizedFilter({0.3f, -0.00007f}, &q, 15, &shift), 1);
  EXPECT_EQ(shift, 15);
  // 0.3 x 32768 = 9830.4 stays, -2.29 stays -2; 0.00007 x 32768 = 2.29.
  EXPECT_EQ(q, (std::vector<int>{9830, -2}));
  ASSERT_EQ(FilterGenerator().getQuantizedFilter({0.00009f}, &q, 15, &shift), 1);
  EXPECT_EQ(q, (std::vector<int>{3}));  // 2.949 rounds away from zero
}

TEST(PolynomialTest, ProductAndSum) {
  Polynomial p({1, 2});
  p *= Polynomial({1, 3});
  EXPECT_EQ(p.getPolynomial(), (std::vector<double>{1, 5, 6}));
  Polynomial s({1, 2});
  s += Polynomial({1, 1, 1});
  EXPECT_EQ(s.getPolynomial(), (std::vector<double>{2, 3, 1}));
  Polynomial l({1, 1, 1});
  l += Polynomial({1, 2});
  EXPECT_EQ(l.getPolynomial(), (std::vector<double>{2, 3, 1}));
}

}  // namespace
}  // namespace aurivox
