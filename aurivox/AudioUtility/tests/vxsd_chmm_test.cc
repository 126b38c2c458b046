#include "aurivox/AudioUtility/vxsd_chmm.h"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

namespace aurivox {
namespace {

// Speech model 2 of the classifier: 2 dimensions, 2 mixtures.
VXSD_CHMM SpeechModel2() {
  VXSD_CHMM m;
  EXPECT_TRUE(m.SetNumStateMixture(1, 2, 2));
  const float zero = 0;
  const float constants[] = {4.049195f, 1.981571f};
  const float means[] = {3.03856f, 0.979643f, 0.366436f, 0.748105f};
  const float devs[] = {1.51992f, 1.16783f, 0.697914f, 1.33257f};
  EXPECT_TRUE(m.InitHMMByParas(1, 2, 2, &zero, constants, &zero, means, devs, 0));
  return m;
}

TEST(VxsdChmmTest, OnlyTheCheapestMixtureCounts) {
  const VXSD_CHMM m = SpeechModel2();
  const float at_first[] = {3.03856f, 0.979643f};
  const float at_second[] = {0.366436f, 0.748105f};
  EXPECT_FLOAT_EQ(m.MixtureProbability(0, 0, at_first), 4.049195f);
  EXPECT_FLOAT_EQ(m.MixtureProbability(0, 1, at_second), 1.981571f);
  // The state costs its cheapest mixture, not a sum over mixtures.
  const float zx = (3.03856f - 0.366436f) / 0.697914f, zy = (0.979643f - 0.748105f) / 1.33257f;
  const float second = 1.981571f + 0.5f * (zx * zx + zy * zy);
  EXPECT_FLOAT_EQ(m.StateProbability(0, at_first), std::min(4.049195f, second));
  const float* obs = at_second;
  EXPECT_FLOAT_EQ(m.Recognition(1, &obs), 1.981571f);
}

TEST(VxsdChmmTest, SizeMismatchOrMissingTablesRefuseTheFill) {
  VXSD_CHMM m;
  const float v[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  EXPECT_FALSE(m.InitHMMByParas(1, 1, 1, v, v, v, v, v, 0));  // not sized
  ASSERT_TRUE(m.SetNumStateMixture(1, 2, 2));
  EXPECT_FALSE(m.InitHMMByParas(1, 2, 3, v, v, v, v, v, 0));
  EXPECT_FALSE(m.InitHMMByParas(2, 2, 2, v, v, v, v, v, 0));
  EXPECT_FALSE(m.InitHMMByParas(1, 2, 2, v, nullptr, v, v, v, 0));
  const float zero[2] = {0, 0};
  EXPECT_EQ(m.MixtureProbability(0, 1, nullptr), 0.0f);
  EXPECT_EQ(m.MixtureProbability(0, 2, zero), 0.0f);
  EXPECT_EQ(m.StateProbability(1, zero), 0.0f);
  EXPECT_EQ(m.Recognition(0, nullptr), 0.0f);
  // The refused fills copied nothing: a matching one still takes the tables.
  EXPECT_TRUE(m.InitHMMByParas(1, 2, 2, v, v, v, v, v, 0));
  EXPECT_FLOAT_EQ(m.MixtureProbability(0, 1, v), 1.0f);
  EXPECT_FALSE(m.SetNumStateMixture(0, 2, 2));
}

TEST(VxsdChmmTest, ViterbiEndsInTheLastState) {
  // Two states, one mixture each, one dimension: state 0 fits 0, state 1
  // fits 10; moving 0 -> 1 costs 1, staying costs 0, 1 -> 0 costs 100.
  VXSD_CHMM m;
  ASSERT_TRUE(m.SetNumStateMixture(2, 1, 1));
  const float initial[] = {0, 5};
  const float constants[] = {0, 0};
  const float transitions[] = {0, 1, 100, 0};
  const float means[] = {0, 10};
  const float devs[] = {1, 1};
  ASSERT_TRUE(m.InitHMMByParas(2, 1, 1, initial, constants, transitions, means, devs, 0));
  const float o0 = 0, o1 = 0, o2 = 10;
  const float* obs[] = {&o0, &o1, &o2};
  int path[3] = {-1, -1, -1};
  // 0 (state 0) + 0 (stay) + 0 + 1 (move) + 0 = 1.
  EXPECT_FLOAT_EQ(m.Viterbi(3, obs, path), 1.0f);
  EXPECT_EQ(path[0], 0);
  EXPECT_EQ(path[1], 0);
  EXPECT_EQ(path[2], 1);
  // Ending in the last state is forced even when staying in state 0 fits.
  const float* quiet[] = {&o0, &o1};
  EXPECT_FLOAT_EQ(m.Recognition(2, quiet), 1.0f + 50.0f);
}

}  // namespace
}  // namespace aurivox
