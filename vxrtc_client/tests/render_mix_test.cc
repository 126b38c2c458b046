#include <gtest/gtest.h>

#include <vector>

#include "vxrtc_client/audio/audio_processing.h"
#include "vxrtc_client/tests/hub_test_support.h"
#include "vxrtc_client/tests/line_sink.h"

namespace vxrtc_client {
namespace {

using testing::FakeSpeaker;
using testing::WaitFor;

class RenderMixTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::SilenceProbe(); }

  // Starts the render thread the way the renderer does.
  static void Kick(AudioProcessing* hub) {
    size_t size = kFrameBytes;
    std::vector<uint8_t> frame(kFrameBytes);
    hub->getRenderFrame(frame.data(), size);
  }

  testing::NoSoundServer m_noServer;
  testing::LineSink m_log;
};

TEST_F(RenderMixTest, WithoutSpeakersOrWithOneEmptySpeakerNothingIsMixed) {
  AudioProcessing hub(nullptr);
  Kick(&hub);
  ASSERT_TRUE(WaitFor([&] { return hub.render_cycles() >= 20; }));
  EXPECT_EQ(0u, hub.mixed_frames());
  FakeSpeaker empty(FakeSpeaker::kEmpty, 0);
  hub.AddRequest(&empty);
  const uint64_t cycles = hub.render_cycles();
  ASSERT_TRUE(WaitFor([&] { return hub.render_cycles() >= cycles + 20 && empty.pulls() >= 10; }));
  EXPECT_EQ(0u, hub.mixed_frames());
  EXPECT_EQ(0u, hub.render_queue_frames());
  hub.RemoveRequest(&empty);
  EXPECT_EQ(1, m_log.Count("Thread Processing Audio Render Buf activated"));
}

TEST_F(RenderMixTest, TwoEmptySpeakersGiveSilentFrames) {
  AudioProcessing hub(nullptr);
  FakeSpeaker a(FakeSpeaker::kEmpty, 0), b(FakeSpeaker::kEmpty, 0);
  hub.AddRequest(&a);
  hub.AddRequest(&b);
  Kick(&hub);
  ASSERT_TRUE(WaitFor([&] { return hub.render_queue_frames() >= 3; }));
  std::vector<uint8_t> frame(kFrameBytes, 1);
  size_t size = kFrameBytes;
  ASSERT_TRUE(hub.getProcessedRenderFrame(frame.data(), size));
  EXPECT_EQ(std::vector<uint8_t>(kFrameBytes, 0), frame);
  hub.RemoveRequest(&a);
  hub.RemoveRequest(&b);
}

TEST_F(RenderMixTest, SpeakersAreMixedByTheRuleSampleBySample) {
  const struct {
    int16_t a, b;
  } cases[] = {{1000, -3000}, {32767, 32767}, {-32768, -32768}, {-20000, 25000}};
  for (const auto& c : cases) {
    AudioProcessing hub(nullptr);
    FakeSpeaker a(FakeSpeaker::kConstant, c.a), b(FakeSpeaker::kConstant, c.b);
    hub.AddRequest(&a);
    hub.AddRequest(&b);
    Kick(&hub);
    ASSERT_TRUE(WaitFor([&] { return hub.render_queue_frames() >= 1; }));
    std::vector<uint8_t> frame(kFrameBytes);
    size_t size = kFrameBytes;
    ASSERT_TRUE(hub.getProcessedRenderFrame(frame.data(), size));
    const int16_t* samples = reinterpret_cast<const int16_t*>(frame.data());
    for (size_t i = 0; i < kFrameBytes / 2; ++i) ASSERT_EQ(MixSamples(c.a, c.b), samples[i]) << c.a << " " << c.b;
    hub.RemoveRequest(&a);
    hub.RemoveRequest(&b);
  }
}

TEST_F(RenderMixTest, PlayDuettoRestartsTheProbeWithOneSilentSpeaker) {
  AudioProcessing hub(nullptr);
  FakeSpeaker silent(FakeSpeaker::kConstant, 0);
  hub.AddRequest(&silent);
  hub.playDuetto();
  EXPECT_TRUE(ProcessDuetto().IsPlaying());
  Kick(&hub);
  // Drain as a renderer would, until the probe has played once.
  std::vector<int16_t> peaks;
  ASSERT_TRUE(WaitFor([&] {
    std::vector<uint8_t> frame(kFrameBytes);
    size_t size = kFrameBytes;
    while (hub.getProcessedRenderFrame(frame.data(), size)) {
      int16_t peak = 0;
      const int16_t* s = reinterpret_cast<const int16_t*>(frame.data());
      for (size_t i = 0; i < kFrameBytes / 2; ++i) peak = std::max<int16_t>(peak, s[i]);
      peaks.push_back(peak);
    }
    return peaks.size() >= 70;
  }));
  hub.RemoveRequest(&silent);
  // Silence mixed into silence, then the bursts.
  for (size_t f = 0; f < 46; ++f) EXPECT_EQ(MixSamples(0, 0), peaks[f]) << f;
  EXPECT_GT(peaks[50], 10000);
  EXPECT_FALSE(ProcessDuetto().IsPlaying());
}

}  // namespace
}  // namespace vxrtc_client
