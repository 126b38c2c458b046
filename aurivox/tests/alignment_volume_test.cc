// The delay alignment step and the analog volume steering, on an instance
// whose capture-volume hooks act and record.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "aurivox/AudioUtility/audio_adjuster_linux.h"
#include "aurivox/AudioUtility/ec_delay_shifter.h"

namespace aurivox {
namespace {

class SteeredInstance : public AudioAdjusterLinux {
 public:
  using AudioAutoVolumeAdjuster::ApplyVolumeControlDB;
  using AudioAutoVolumeAdjuster::IncreaseCaptureVolumeStepping;
  using AudioAutoVolumeAdjuster::adjust_analog_volume;
  using AudioAutoVolumeAdjuster::delay_estimate_and_shift;
  using AudioAutoVolumeAdjuster::m_analog_restore_count;
  using AudioAutoVolumeAdjuster::m_analog_step_db;
  using AudioAutoVolumeAdjuster::m_analog_target_db;
  using AudioAutoVolumeAdjuster::m_capture_history;
  using AudioAutoVolumeAdjuster::m_current_delay;
  using AudioAutoVolumeAdjuster::m_delay_shifter;
  using AudioAutoVolumeAdjuster::m_forced_delay;
  using AudioAutoVolumeAdjuster::m_has_forced_delay;
  using AudioAutoVolumeAdjuster::m_is_analog_volume_adjusted;
  using AudioAutoVolumeAdjuster::m_is_input_volume_zero;
  using AudioAutoVolumeAdjuster::m_level_queues;
  using AudioAutoVolumeAdjuster::m_noise_upper_db;
  using AudioAutoVolumeAdjuster::m_output_volume;
  using AudioAutoVolumeAdjuster::m_preset;
  using AudioAutoVolumeAdjuster::m_render_float;
  using AudioAutoVolumeAdjuster::m_sample_rate;
  using AudioAutoVolumeAdjuster::m_sw_boost_db;
  using AudioAutoVolumeAdjuster::m_sync_search_done;
  using AudioAutoVolumeAdjuster::m_vb_channel_mask;

  float GetCaptureVolumeDB() override {
    ++gets;
    return volume_db;
  }
  void SetCaptureVolumeDB(float db) override {
    volume_db = db;
    sets.push_back(db);
  }

  float volume_db = 0.0f;
  int gets = 0;
  std::vector<float> sets;
};

struct ShiftCase {
  int rate;
  int delay_ms;
  bool has_shifter;
  int shift;  // as the shifter was made
  bool delays_render;
};

TEST(DelayAlignmentTest, ForcedDelaysMapToShifts) {
  const ShiftCase cases[] = {
      {48000, 40, false, 0, false},     // 1920 samples: left to the canceller
      {113000, 17, true, 1, true},      // 1921
      {1000, -1, true, -961, false},    // -1
      {48000, 0, true, -960, false},    // 0
      {48000, 50, true, 480, true},     // 2400: the render waits 480
      {48000, 1, false, 0, false},      // 48 samples
      {16000, 200, true, 1280, true},   // 3200: the same sample counts at any rate
      {8000, 999, true, 6072, true},    // 7992: not 0 below one second
  };
  for (const ShiftCase& c : cases) {
    SCOPED_TRACE("rate " + std::to_string(c.rate) + " delay " + std::to_string(c.delay_ms));
    SteeredInstance instance;
    instance.m_preset = VX_DSP_PRESET_MEETINGS;
    instance.m_sample_rate = c.rate;
    instance.m_has_forced_delay = true;
    instance.m_forced_delay = static_cast<int16_t>(c.delay_ms);
    instance.m_delay_shifter.reset(new EcDelayShifter(12345, 2));
    EXPECT_TRUE(instance.delay_estimate_and_shift());
    EXPECT_EQ(c.delay_ms, instance.m_current_delay);
    ASSERT_EQ(c.has_shifter, instance.m_delay_shifter != nullptr);
    if (!c.has_shifter) continue;
    EXPECT_EQ(c.shift, instance.m_delay_shifter->delay());
    EXPECT_EQ(c.delays_render, instance.m_delay_shifter->delays_render());
    EXPECT_EQ(nullptr, dynamic_cast<EcDelayShifter2*>(instance.m_delay_shifter.get()));
  }
}

TEST(DelayAlignmentTest, UnchangedForcedDelayLeavesTheShifter) {
  SteeredInstance instance;
  instance.m_sample_rate = 48000;
  instance.m_has_forced_delay = true;
  instance.m_forced_delay = 70;
  instance.m_current_delay = 70;
  EcDelayShifter* kept = new EcDelayShifter(7, 2);
  instance.m_delay_shifter.reset(kept);
  EXPECT_TRUE(instance.delay_estimate_and_shift());
  EXPECT_EQ(kept, instance.m_delay_shifter.get());
  EXPECT_EQ(7, kept->delay());
}

TEST(DelayAlignmentTest, WebinarRetunesOnTheSameSignAndReplacesOnAChange) {
  SteeredInstance instance;
  instance.m_preset = VX_DSP_PRESET_WEBINARS;
  instance.m_sample_rate = 48000;
  instance.m_has_forced_delay = true;
  instance.m_forced_delay = 50;
  ASSERT_TRUE(instance.delay_estimate_and_shift());
  auto* first = dynamic_cast<EcDelayShifter2*>(instance.m_delay_shifter.get());
  ASSERT_NE(nullptr, first);
  EXPECT_TRUE(first->delays_render());
  EXPECT_EQ(480, first->delay());

  instance.m_forced_delay = 60;  // 960 more: retuned in place
  ASSERT_TRUE(instance.delay_estimate_and_shift());
  EXPECT_EQ(first, instance.m_delay_shifter.get());
  EXPECT_EQ(960, first->delay());

  instance.m_forced_delay = 0;  // the capture must wait now: a new shifter
  ASSERT_TRUE(instance.delay_estimate_and_shift());
  auto* second = dynamic_cast<EcDelayShifter2*>(instance.m_delay_shifter.get());
  ASSERT_NE(nullptr, second);
  EXPECT_FALSE(second->delays_render());
  EXPECT_EQ(960, second->delay());
}

void AddTone(std::vector<float>* x, int rate, double hz, int from, int to) {
  for (int i = from; i < to; ++i) (*x)[i] = static_cast<float>(0.3 * std::sin(2.0 * M_PI * hz * i / rate));
}

TEST(DelayAlignmentTest, ToneOnlyInTheCaptureEndsTheSearchThenTheEstimatorDecides) {
  SteeredInstance instance;
  instance.m_preset = VX_DSP_PRESET_MEETINGS;
  ASSERT_EQ(0, instance.set_format(16, 1, 48000));
  AddTone(&instance.m_capture_history[0], 48000, 516.0, 12000, 30000);
  EXPECT_FALSE(instance.delay_estimate_and_shift());
  EXPECT_TRUE(instance.m_sync_search_done);
  EXPECT_EQ(AudioAutoVolumeAdjuster::kUnknownDelay, instance.m_current_delay);
  // With the tone in both streams now a search would find 0 ms; the
  // estimator, which has heard nothing, decides instead.
  AddTone(&instance.m_render_float, 48000, 516.0, 12000, 30000);
  EXPECT_FALSE(instance.delay_estimate_and_shift());
  EXPECT_EQ(AudioAutoVolumeAdjuster::kUnknownDelay, instance.m_current_delay);
  EXPECT_EQ(nullptr, instance.m_delay_shifter);
}

TEST(DelayAlignmentTest, ToneInBothStreamsGivesTheirDistance) {
  SteeredInstance instance;
  instance.m_preset = VX_DSP_PRESET_MEETINGS;
  ASSERT_EQ(0, instance.set_format(16, 1, 48000));
  AddTone(&instance.m_render_float, 48000, 516.0, 5120, 20000);
  AddTone(&instance.m_capture_history[0], 48000, 516.0, 5120 + 4096, 24096);
  ASSERT_TRUE(instance.delay_estimate_and_shift());
  // 8 blocks of 512 = 85.3 ms, truncated to 85; 4080 samples, 2160 kept.
  EXPECT_EQ(85, instance.m_current_delay);
  ASSERT_NE(nullptr, instance.m_delay_shifter);
  EXPECT_EQ(4080 - 1920, instance.m_delay_shifter->delay());
}

TEST(AnalogVolumeTest, WebinarStepsTowardTheFarEndInFifthsOfAtMostOneDb) {
  SteeredInstance instance;
  ASSERT_EQ(0, instance.set_format(16, 1, 48000));
  instance.m_preset = VX_DSP_PRESET_WEBINARS;
  instance.volume_db = -20.0f;
  instance.m_level_queues.push_to_mic_queue(-30.0f);  // fills all five
  instance.adjust_analog_volume(-100.0f, true);     // no render counts as -21
  EXPECT_FLOAT_EQ(9.0f, instance.m_analog_target_db);
  EXPECT_FLOAT_EQ(1.8f, instance.m_analog_step_db);
  for (int s = 0; s < 6; ++s) instance.adjust_analog_volume(-100.0f, false);
  EXPECT_EQ((std::vector<float>{-19, -18, -17, -16, -15}), instance.sets);
  EXPECT_EQ(5, instance.m_analog_restore_count);
  EXPECT_TRUE(instance.m_is_analog_volume_adjusted);

  // Within 2 dB of the target: kept, and the five steps start again.
  instance.adjust_analog_volume(-20.0f, true);  // diff 10
  EXPECT_FLOAT_EQ(9.0f, instance.m_analog_target_db);
  EXPECT_EQ(1, instance.m_analog_restore_count);
  EXPECT_EQ(6u, instance.sets.size());

  // The far end not above the microphone: target 0, nothing moves.
  instance.m_level_queues.push_to_mic_queue(-5.0f);
  instance.m_level_queues.push_to_mic_queue(-5.0f);
  instance.m_level_queues.push_to_mic_queue(-5.0f);
  instance.m_level_queues.push_to_mic_queue(-5.0f);
  instance.m_level_queues.push_to_mic_queue(-5.0f);
  instance.adjust_analog_volume(-21.0f, true);
  EXPECT_FLOAT_EQ(0.0f, instance.m_analog_target_db);
  const float before = instance.volume_db;
  EXPECT_FALSE(instance.ApplyVolumeControlDB(instance.m_analog_step_db, instance.m_noise_upper_db));
  EXPECT_FLOAT_EQ(before, instance.volume_db);
}

TEST(AnalogVolumeTest, MeetingBoostAboveTheCeiling) {
  struct Step {
    float d;
    float boost;
    float volume;
    bool moved;
  };
  const Step steps[] = {
      {2.0f, 2.0f, 0.0f, false},    // at the top: the boost takes it
      {-3.0f, 0.0f, -1.0f, true},   // the boost absorbs 2, the device 1
      {5.0f, 4.0f, 0.0f, true},     // 1 to the top, 4 to the boost
      {5.0f, 9.0f, 0.0f, false},
      {5.0f, 12.0f, 0.0f, false},   // limited to 12
      {-20.0f, 0.0f, -8.0f, true},  // never below 0
  };
  SteeredInstance instance;
  ASSERT_EQ(0, instance.set_format(16, 1, 48000));
  instance.m_preset = VX_DSP_PRESET_MEETINGS;
  instance.volume_db = 0.0f;
  for (const Step& s : steps) {
    SCOPED_TRACE("step " + std::to_string(s.d));
    EXPECT_EQ(s.moved, instance.ApplyVolumeControlDB(s.d, 100.0f));
    EXPECT_FLOAT_EQ(s.boost, instance.m_sw_boost_db);
    EXPECT_FLOAT_EQ(s.volume, instance.volume_db);
    float applied = -1.0f;
    instance.m_output_volume.VXVBGetVolume(instance.m_vb_channel_mask, &applied);
    EXPECT_NEAR(s.boost, applied, 1e-3);
  }
}

TEST(AnalogVolumeTest, InputVolumeZeroAndSwitches) {
  SteeredInstance instance;
  ASSERT_EQ(0, instance.set_format(16, 1, 48000));
  instance.m_is_input_volume_zero = true;
  instance.volume_db = -10.0f;
  EXPECT_TRUE(instance.ApplyVolumeControlDB(1.0f, 100.0f));
  instance.IncreaseCaptureVolumeStepping();
  EXPECT_TRUE(instance.sets.empty());
  EXPECT_TRUE(instance.m_is_analog_volume_adjusted);

  instance.m_is_input_volume_zero = false;
  for (int s = 0; s < 4; ++s) instance.IncreaseCaptureVolumeStepping();
  EXPECT_EQ((std::vector<float>{-7, -4, -3, -3}), instance.sets);  // up to max - 3

  instance.sets.clear();
  instance.m_preset = VX_DSP_PRESET_MEETINGS;
  instance.IncreaseCaptureVolumeStepping();  // webinar only
  instance.set_auto_microphone_volume(false);
  EXPECT_FALSE(instance.ApplyVolumeControlDB(1.0f, 100.0f));
  EXPECT_TRUE(instance.sets.empty());
}

}  // namespace
}  // namespace aurivox
