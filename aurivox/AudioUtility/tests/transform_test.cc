#include "aurivox/AudioUtility/platform/transform.h"

#include <string>

#include <gtest/gtest.h>

namespace aurivox {
namespace {

TEST(TransformTest, ZeroPhaseShiftSwapsHalves) {
  std::string error;
  auto fft = Fft::Create(512, &error);
  ASSERT_TRUE(fft) << error;
  float source[512], destination[512];
  for (int i = 0; i < 512; ++i) source[i] = static_cast<float>(i + 1);
  fft->ZeroPhaseShift(source, destination);
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(destination[i], source[256 + i]);
    ASSERT_EQ(destination[256 + i], source[i]);
  }
}

TEST(TransformTest, OutputStartsAtZero) {
  std::string error;
  auto dft = Dft::Create(400, &error);
  ASSERT_TRUE(dft) << error;
  for (unsigned i = 0; i < 402; ++i) ASSERT_EQ(dft->output()[i], 0.0f);
  EXPECT_EQ(dft->Forward(nullptr), -1);
}

}  // namespace
}  // namespace aurivox
