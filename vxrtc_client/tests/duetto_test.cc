#include "vxrtc_client/audio/duetto.h"

#include <gtest/gtest.h>

#include <vector>

namespace vxrtc_client {
namespace {

std::vector<std::vector<int16_t>> PlayAll(Duetto* duetto) {
  std::vector<std::vector<int16_t>> frames;
  while (duetto->IsPlaying() && frames.size() < 100) {
    std::vector<int16_t> frame(480, 0x7777);
    duetto->getNextSample(frame.data(), frame.size());
    frames.push_back(frame);
  }
  return frames;
}

TEST(DuettoTest, SixtyFourFramesSilenceThenTwoBurstsAndRestartPlaysTheSameAgain) {
  Duetto duetto;
  const auto first = PlayAll(&duetto);
  ASSERT_EQ(64u, first.size());
  for (size_t f = 0; f < 46; ++f)
    for (int16_t s : first[f]) ASSERT_EQ(0, s) << f;
  // Frame 47 starts the 510 Hz burst at amplitude 0.
  EXPECT_EQ(0, first[46][0]);
  EXPECT_NE(0, first[46][100]);
  int16_t peak = 0;
  for (const auto& frame : first)
    for (int16_t s : frame) peak = std::max<int16_t>(peak, s);
  EXPECT_GT(peak, 16000);
  EXPECT_LE(peak, 16384);
  EXPECT_FALSE(duetto.IsPlaying());

  // Idle: nothing is written.
  std::vector<int16_t> idle(480, 5);
  duetto.getNextSample(idle.data(), idle.size());
  EXPECT_EQ(5, idle[0]);

  duetto.Restart();
  EXPECT_TRUE(duetto.IsPlaying());
  EXPECT_EQ(first, PlayAll(&duetto));
}

TEST(DuettoTest, OnlyWholeFramesAreGenerated) {
  Duetto duetto;
  std::vector<int16_t> frame(479, 3);
  duetto.getNextSample(frame.data(), frame.size());
  EXPECT_EQ(3, frame[0]);
  EXPECT_EQ(0u, duetto.position());
}

}  // namespace
}  // namespace vxrtc_client
