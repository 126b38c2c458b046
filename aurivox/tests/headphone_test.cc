// Echo-cancellation switching by headphone detection, and the rebuild of
// the outside objects on request.
#include <gtest/gtest.h>

#include <vector>

#include "aurivox/tests/instance_support.h"
#include "aurivox/tests/signals.h"

namespace aurivox {
namespace {

constexpr int kRate = 16000;
// 160 samples, or 10 ms, so 100 blocks make one second of audio.
constexpr int kBlock = kRate / 100;

class AecListener : public IEchoListener {
 public:
  void EchoDetected() override { ++echo_detected; }
  // Keeps the values in order of arrival, so a test can check both the sequence and that nothing
  // was reported twice.
  void AecEnabled(bool on) override { calls.push_back(on); }
  void DelayChanged(int) override {}
  std::vector<bool> calls;
  int echo_detected = 0;
};

// Feeds the estimator in 10 ms blocks and runs it inline, with the switch
// after every block as the roads do once per second.
void Feed(InstanceProbe& instance, const std::vector<int16_t>& capture, const std::vector<int16_t>& render) {
  // A remainder shorter than one block is not fed. The index comes from capture alone, so render
  // must be at least as long.
  for (size_t at = 0; at + kBlock <= capture.size(); at += kBlock) {
    instance.m_delay_estimator->put_sample(&capture[at], &render[at], kBlock);
    // Drains the estimator on this thread, so its result is in place before the switch below looks
    // at it.
    while (instance.m_delay_estimator->do_estimation()) {
    }
    // True for blocks 99, 199 and so on. Block 99 starts at sample 15840 and completes the first
    // 16000.
    if ((at / kBlock) % 100 == 99) instance.SwitchAecIfNecessary();
  }
}

TEST(AurivoxHeadphoneTest, NoEchoPathTurnsEchoCancellationOffUntilADelayIsFound) {
  InstanceProbe instance;
  uint8_t on = 1;
  instance.set_parameter(AUTO_VOLUME_INLINE_DELAY_ESTIMATION, &on);
  instance.set_parameter(AUTO_VOLUME_HEADPHONE_DETECTION, &on);
  ASSERT_EQ(kAurivoxOk, instance.set_format(16, 1, kRate));
  int meetings = VX_DSP_PRESET_MEETINGS;
  instance.set_parameter(AUTO_VOLUME_DSP_PRESET, &meetings);
  instance.update_audio_output_volume(80);
  instance.update_audio_input_volume(60);
  AecListener listener;
  // Attached after the format and the preset, so the list holds only changes made from here on.
  instance.set_echo_listener(&listener);
  ASSERT_NE(nullptr, instance.m_delay_estimator);
  EXPECT_FALSE(instance.m_delay_estimator->running()) << "inline estimation";
  ASSERT_TRUE(instance.m_audio_processing->echo_cancellation());
  ASSERT_NE(nullptr, instance.m_volume_gate);

  // Two-way audio with nothing of the render in the capture.
  Feed(instance, ToneBursts(kRate, 24.0, 1500, 3500, 7), ToneBursts(kRate, 24.0, 300, 1200, 11));
  // The result is a number rather than a yes or no: 0 here, and 3 once the delay has been found.
  EXPECT_EQ(0, instance.m_delay_estimator->is_using_headphone());
  EXPECT_FALSE(instance.m_audio_processing->echo_cancellation());
  // The gate goes and returns together with echo cancellation.
  EXPECT_EQ(nullptr, instance.m_volume_gate);
  EXPECT_EQ(std::vector<bool>{false}, listener.calls);
  instance.SwitchAecIfNecessary();
  EXPECT_EQ(std::vector<bool>{false}, listener.calls) << "no change, no second call";

  // The render now reaches the microphone 80 ms later.
  const std::vector<int16_t> render = ToneBursts(kRate, 16.0, 300, 1200, 23);
  // 16000 * 80 / 1000 gives a shift of 1280 samples.
  Feed(instance, Delayed(render, kRate * 80 / 1000), render);
  int delay = 0;
  ASSERT_TRUE(instance.m_delay_estimator->get_delay(delay));
  // Any estimate from 64 to 96 ms passes.
  EXPECT_NEAR(80, delay, 16);
  EXPECT_EQ(3, instance.m_delay_estimator->is_using_headphone());
  EXPECT_TRUE(instance.m_audio_processing->echo_cancellation());
  EXPECT_NE(nullptr, instance.m_volume_gate);
  EXPECT_EQ((std::vector<bool>{false, true}), listener.calls);
  EXPECT_EQ(0, listener.echo_detected);
}

TEST(AurivoxHeadphoneTest, WithoutDetectionTheWishHolds) {
  InstanceProbe instance;
  ASSERT_EQ(kAurivoxOk, instance.set_format(16, 1, kRate));
  AecListener listener;
  instance.set_echo_listener(&listener);
  uint8_t off = 0;
  instance.set_parameter(AUTO_VOLUME_AEC, &off);
  EXPECT_FALSE(instance.m_audio_processing->echo_cancellation());
  EXPECT_EQ(nullptr, instance.m_volume_gate);
  uint8_t on = 1;
  instance.set_parameter(AUTO_VOLUME_AEC, &on);
  EXPECT_TRUE(instance.m_audio_processing->echo_cancellation());
  EXPECT_NE(nullptr, instance.m_volume_gate);
  EXPECT_TRUE(listener.calls.empty()) << "this path tells no listener";
}

TEST(AurivoxResetTest, ResetRebuildsBothOutsideObjectsAndClearsQaMode) {
  DoubleRecord record;
  ASSERT_TRUE(record.loaded());
  InstanceProbe instance;
  ASSERT_EQ(kAurivoxOk, instance.set_format(16, 1, 48000));
  int webinar = VX_DSP_PRESET_WEBINARS;
  instance.set_parameter(AUTO_VOLUME_DSP_PRESET, &webinar);
  uint8_t on = 1;
  instance.set_parameter(AUTO_VOLUME_WEBINAR_QA_MODE, &on);
  ASSERT_TRUE(instance.m_is_webinar_qa_mode);

  record.Clear();
  instance.ResetApmIfNecessary();
  EXPECT_TRUE(record.Lines().empty()) << "nothing without the request";

  // The request carries no value. It sets a flag that the next ResetApmIfNecessary consumes.
  instance.set_parameter(AUTO_VOLUME_RESET_ECHO_CANCEL, nullptr);
  instance.ResetApmIfNecessary();
  int creates = 0, releases = 0, formats = 0;
  for (const std::string& line : record.Lines()) {
    // Each comparison adds 1 or 0. The leading space matches the word after the object's id.
    creates += line.find(" create") != std::string::npos;
    releases += line.find(" release") != std::string::npos;
    formats += line.find(" format 48000 1") != std::string::npos;
  }
  EXPECT_EQ(2, creates);
  EXPECT_EQ(2, releases);
  // The new objects must be given the format again, once each.
  EXPECT_EQ(2, formats);
  EXPECT_FALSE(instance.m_is_webinar_qa_mode);
  EXPECT_FALSE(instance.m_reset_echo_cancel);
  EXPECT_TRUE(instance.m_delay_estimator->running()) << "restarted";
  // The preset outlives the rebuild, although QA mode does not.
  EXPECT_TRUE(instance.webinar_road());

  record.Clear();
  instance.ResetApmIfNecessary();
  EXPECT_TRUE(record.Lines().empty()) << "the request is used up";
}

}  // namespace
}  // namespace aurivox
