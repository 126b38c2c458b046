#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "vxrtc_client/audio/opus_module.h"
#include "vxrtc_client/tests/opus_test_support.h"

namespace vxrtc_client {
namespace {

// The capturer changes options on the engine's thread while the audio
// thread encodes.
TEST(OpusEncoderConcurrencyTest, SettersRaceWithEncodeSafely) {
  OpusModule module("OpusEncoderConcurrencyTest");
  OpusEncoderPtr encoder(module.CreateEncoder());
  ASSERT_NE(nullptr, encoder);
  ASSERT_EQ(480, encoder->Init(48000, 2, false, false));

  std::atomic<bool> done{false};
  std::atomic<int> refused{0};
  std::thread engine([&] {
    for (int i = 0; !done.load(); ++i) {
      if (encoder->SetBitrate(i % 2 ? 16000 : 64000) != 0) ++refused;
      if (encoder->SetDTX(i % 3 == 0) != 0) ++refused;
      if (encoder->SetVBR(i % 2 == 0) != 0) ++refused;
    }
  });
  int failed = 0;
  for (int frame = 0; frame < 300; ++frame) {
    const std::vector<int16_t> pcm = testing::StereoTone(480, 1000, 0.4, frame * 480);
    uint8_t packet[1275];
    uint8_t level = 0;
    if (encoder->Encode(pcm.data(), packet, sizeof packet, &level) <= 0) ++failed;
  }
  done = true;
  engine.join();
  EXPECT_EQ(0, failed);
  EXPECT_EQ(0, refused.load());
}

}  // namespace
}  // namespace vxrtc_client
