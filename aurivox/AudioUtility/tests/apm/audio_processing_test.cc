// The wrapper of the outside processing module, with the stand-in VXApm.so
// beside this program.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "aurivox/AudioUtility/apm_processing_interface.h"
#include "aurivox/AudioUtility/audio_processing.h"
#include "testing/support/vtable_slot.h"

namespace aurivox {
namespace {

TEST(ApmProcessingInterfaceTest, SlotOrder) {
  EXPECT_EQ(0, VtableSlot(&IApmProcessing::SetFormat));
  EXPECT_EQ(1, VtableSlot(&IApmProcessing::EnableEchoCancellation));
  EXPECT_EQ(2, VtableSlot(&IApmProcessing::Unused2));
  EXPECT_EQ(3, VtableSlot(&IApmProcessing::Unused3));
  EXPECT_EQ(4, VtableSlot(&IApmProcessing::EnableNoiseSuppression));
  EXPECT_EQ(5, VtableSlot(&IApmProcessing::EnableGainControl));
  EXPECT_EQ(6, VtableSlot(&IApmProcessing::Unused6));
  EXPECT_EQ(7, VtableSlot(&IApmProcessing::ProcessCapture));
  EXPECT_EQ(8, VtableSlot(&IApmProcessing::AnalyzeRender));
  EXPECT_EQ(9, VtableSlot(&IApmProcessing::GetEchoStatistics));
  EXPECT_EQ(10, VtableSlot(&IApmProcessing::Release));
  EXPECT_EQ(11, VtableSlot(&IApmProcessing::SetRenderSpeechDb));
  EXPECT_EQ(12, VtableSlot(&IApmProcessing::EnableOwnGainControl));
}

std::vector<int16_t> Tone(int samples, int rate, double amplitude, int offset) {
  std::vector<int16_t> v(samples);
  for (int i = 0; i < samples; ++i)
    v[i] = static_cast<int16_t>(amplitude * std::sin(2 * M_PI * 440.0 * (offset + i) / rate));
  return v;
}

TEST(AudioProcessingTest, LoadsTheModuleBesideItsOwnFile) {
  AudioProcessing apm("");
  ASSERT_TRUE(apm.available());
  EXPECT_EQ(480, apm.SetFormat(48000, 1));
  EXPECT_EQ(-12.5f, apm.SetRenderSpeechDb(-12.5f));
  EXPECT_EQ(0, apm.GetEchoStatistics()) << "echo cancellation is off";
  apm.EnableEchoCancellation(true);
  EXPECT_TRUE(apm.echo_cancellation());
  apm.EnableEchoCancellation(false);
  EXPECT_FALSE(apm.echo_cancellation());
}

// Rates the module cannot process pass unchanged, and the frame size stays
// rate / 100.
TEST(AudioProcessingTest, UnsupportedFormatsPassFramesUnchanged) {
  struct Case {
    int rate;
    int channels;
  } cases[] = {{44100, 1}, {22050, 1}, {48000, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    AudioProcessing apm("");
    ASSERT_TRUE(apm.available());
    EXPECT_EQ(c.rate / 100, apm.SetFormat(c.rate, c.channels));
    apm.EnableEchoCancellation(true);
    apm.EnableNoiseSupression(true, 4);
    apm.EnableGainControl(true, 4);
    for (int f = 0; f < 50; ++f) {
      std::vector<int16_t> frame = Tone(c.rate / 100, c.rate, 3000.0, f * (c.rate / 100));
      const std::vector<int16_t> before = frame;
      apm.AnalyzeRenderFrame(frame.data());
      EXPECT_EQ(33, apm.ProcessCaptureFrame(frame.data(), 33));
      ASSERT_EQ(before, frame);
    }
  }
}

TEST(AudioProcessingTest, ProcessesInPlaceWithFeaturesOff) {
  AudioProcessing apm("");
  ASSERT_TRUE(apm.available());
  apm.SetFormat(16000, 1);
  apm.EnableNoiseSupression(false, 3);
  apm.EnableGainControl(false, 4);
  double in_energy = 0.0, out_energy = 0.0;
  for (int f = 0; f < 100; ++f) {
    std::vector<int16_t> frame = Tone(160, 16000, 8000.0, f * 160);
    for (int16_t s : frame) in_energy += double(s) * s;
    EXPECT_EQ(71, apm.ProcessCaptureFrame(frame.data(), 71)) << "no gain control, level kept";
    for (int16_t s : frame) out_energy += double(s) * s;
  }
  EXPECT_NEAR(10 * std::log10(in_energy), 10 * std::log10(out_energy), 1.0);
}

}  // namespace
}  // namespace aurivox
