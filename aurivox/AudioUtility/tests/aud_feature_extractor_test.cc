#include "aurivox/AudioUtility/aud_feature_extractor.h"

#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace aurivox {
namespace {

TEST(AudFeatureExtractorTest, MelEdgesOfTheThreeBanks) {
  struct Case {
    int fft, rate, filters;
    std::vector<int> edges;
  } cases[] = {
      {1024, 8000, 20, {1, 9, 18, 29, 40, 52, 65, 80, 96, 114, 133, 154, 177, 202, 230, 260, 293,
                        329, 369, 413, 460, 512}},
      {256, 8000, 20, {1, 3, 5, 8, 10, 13, 17, 20, 24, 29, 34, 39, 45, 51, 58, 65, 74, 83, 93, 104,
                       115, 128}},
      {400, 48000, 40, {1,  1,  2,  2,  3,  4,  4,  5,   6,   7,   9,   10,  11,  13,
                        14, 16, 18, 20, 23, 25, 28, 31,  34,  38,  42,  46,  51,  56,
                        61, 67, 74, 81, 89, 97, 107, 117, 128, 140, 153, 168, 183, 200}},
  };
  for (const Case& c : cases) {
    std::vector<int> edges(c.filters + 2);
    AudFeatureExtractor::GenerateTriFilterIdx(c.fft, c.rate, c.filters, edges.data());
    EXPECT_EQ(edges, c.edges) << c.fft << " " << c.rate;
  }
}

TEST(AudFeatureExtractorTest, NeuralDetectorBankHasDegenerateZeroFilters) {
  AudFeatureExtractor x;
  ASSERT_EQ(x.InitTriFilterBanks(400, 48000, 201, 40), 201);
  EXPECT_EQ(x.InitTriFilterBanks(1024, 8000, 513, 20), 201);  // built once per holder
  std::vector<float> power(201, 0.0f), out(40);
  x.CalculateFilterBanks(power.data(), out.data());
  for (float v : out) EXPECT_NEAR(v, 20 * std::log10(1.1920929e-7f), 1e-3);  // floor of a 0 sum
  power.assign(201, 1.0f);
  x.CalculateFilterBanks(power.data(), out.data());
  EXPECT_NEAR(out[0], 20 * std::log10(1.1920929e-7f), 1e-3);  // edges 1, 1, 2: all-zero weights
  EXPECT_GT(out[39], 0.0f);
  std::vector<float> fly(40);
  x.CalculateFilterBanks(400, 48000, power.data(), 201, 40, fly.data());
  EXPECT_EQ(fly, out);
  x.DeInitTriFilterBanks();
  EXPECT_EQ(x.filter_count(), 0);
}

TEST(AudFeatureExtractorTest, FrameFeatures) {
  const float alternating[] = {1, -1, 1, -1};
  EXPECT_FLOAT_EQ(AudFeatureExtractor::ZCR(alternating, 4), 1.0f);
  EXPECT_FLOAT_EQ(AudFeatureExtractor::ZCR(nullptr, 4), -1.0f);
  const float pairs[] = {1, 1, 2, 2};
  EXPECT_FLOAT_EQ(AudFeatureExtractor::Entropy(pairs, 4), 1.0f);
  EXPECT_FLOAT_EQ(AudFeatureExtractor::Entropy(nullptr, 4), 0.0f);
  EXPECT_FLOAT_EQ(AudFeatureExtractor::STE(pairs, 4), 10.0f);
  EXPECT_FLOAT_EQ(AudFeatureExtractor::STE(pairs, 0), 0.0f);
  float variance = 0;
  EXPECT_FLOAT_EQ(AudFeatureExtractor::StandardDeviation(pairs, 4, variance), 1.5f);
  EXPECT_FLOAT_EQ(variance, 0.25f);
  // One loud sub-frame among four quiet ones: three of four sub-frames lie
  // below half the mean energy.
  const float bursts[] = {0.1f, 0.1f, 0.1f, 0.1f, 5, 5, 0.1f, 0.1f};
  EXPECT_FLOAT_EQ(AudFeatureExtractor::LSTER(bursts, 8, 8, 2), 0.75f);
  EXPECT_FLOAT_EQ(AudFeatureExtractor::LSTER(nullptr, 8, 8, 2), -1.0f);
  // ZCR 3/7 overall; only the busy second half lies above 1.5 times it.
  const float busy[] = {1, 1, 1, 1, 1, -1, 1, -1};
  EXPECT_FLOAT_EQ(AudFeatureExtractor::HZCRR(busy, 8, 8, 4), 0.5f);
  EXPECT_EQ(AudFeatureExtractor::SGN(-0.5f), -1);
  EXPECT_EQ(AudFeatureExtractor::SGN(0.0f), 0);
  int frames = 0, bins = 0;
  EXPECT_EQ(AudFeatureExtractor::QueryFFTParas(1024, 1000, true, 8000, frames, bins), 513);
  EXPECT_EQ(frames, 15);
  AudFeatureExtractor::QueryFFTParas(256, 200, true, 8000, frames, bins);
  EXPECT_EQ(frames, 79);
}

TEST(AudFeatureExtractorTest, ModulationFilterIgnoresNegativeInputs) {
  std::vector<float> x(100, -5.0f), y(100);
  AudFeatureExtractor::CalculateInputSideConvolution(x.data(), 100, y.data());
  for (float v : y) ASSERT_EQ(v, 0.0f);
  x.assign(100, 0.0f);
  x[0] = 1.0f;
  AudFeatureExtractor::CalculateInputSideConvolution(x.data(), 100, y.data());
  EXPECT_FLOAT_EQ(y[0], -0.035643395f);
  EXPECT_FLOAT_EQ(y[30], 0.103253059f);
  EXPECT_FLOAT_EQ(y[60], -0.035643395f);  // symmetric kernel
  EXPECT_EQ(y[61], 0.0f);
}

TEST(AudFeatureExtractorTest, DeltasHoldTheEdgeFrames) {
  AudFeatureExtractor x;
  std::vector<std::vector<float>> c(5, std::vector<float>(1)), d(5, std::vector<float>(1));
  for (int t = 0; t < 5; ++t) c[t][0] = static_cast<float>(t * t);  // 0 1 4 9 16
  x.DeltaFunction(c, 5, 1, &d);
  EXPECT_FLOAT_EQ(d[0][0], (1 + 2 * 4) / 10.0f);           // past terms are x_0
  EXPECT_FLOAT_EQ(d[1][0], (-3 * 1 + 4 + 2 * 9) / 10.0f);  // past terms are x_1
  EXPECT_FLOAT_EQ(d[2][0], (-0 - 1 + 9 + 32) / 10.0f);
  EXPECT_FLOAT_EQ(d[4][0], (-2 * 4 - 9 + 3 * 16) / 10.0f);
}

TEST(AudFeatureExtractorTest, DecisionRule) {
  struct Case {
    float a1, b1, a2, b2, e4;
    bool speech;
  } cases[] = {
      {1, 2, 5, 5, 80.0f, true},    // E4 of exactly 80 passes
      {1, 2, 5, 5, 79.99f, false},
      {2, 2, 5, 5, 500, false},     // ties are not a better fit
      {3, 2, 4, 5, 500, true},      // either pair may decide
      {3, 2, 5, 4, 500, false},
  };
  for (const Case& c : cases) {
    SpeechFeatures f;
    f.a1 = c.a1;
    f.b1 = c.b1;
    f.a2 = c.a2;
    f.b2 = c.b2;
    f.modulation_4hz = c.e4;
    EXPECT_EQ(AudFeatureExtractor::IsSpeech(f), c.speech) << c.a1 << " " << c.e4;
  }
}

TEST(AudFeatureExtractorTest, DecisionsOnMadeUpInputs) {
  AudFeatureExtractor x;
  ASSERT_TRUE(x.Init());
  std::vector<float> silence(8000, 0.0f);
  EXPECT_FALSE(x.SpeechDetermination(silence.data(), 8000));
  EXPECT_EQ(x.last_features().modulation_4hz, 0.0f);
  EXPECT_FALSE(x.SpeechDetermination(silence.data(), 999));
  EXPECT_FALSE(x.SpeechDetermination(nullptr, 8000));

  // White noise: many strong bins above 1320 Hz in every frame.
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(-1, 1);
  std::vector<float> noise(8000);
  for (float& v : noise) v = u(rng);
  EXPECT_FALSE(x.SpeechDetermination(noise.data(), 8000));
  EXPECT_TRUE(x.last_features().broadband);

  // An uninitialised extractor decides nothing.
  AudFeatureExtractor fresh;
  EXPECT_FALSE(fresh.SpeechDetermination(noise.data(), 8000));
}

}  // namespace
}  // namespace aurivox
