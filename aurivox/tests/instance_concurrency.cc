// Parameters and presets changed from another thread while the estimator
// thread works on samples the audio thread feeds (run under
// ThreadSanitizer in CI).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "aurivox/tests/instance_support.h"
#include "aurivox/tests/signals.h"

namespace aurivox {
namespace {

// Runs one instance from two threads: a control thread keeps changing parameters while the test
// thread feeds audio or volume steps. Each test sets the format and initial volumes first, starts
// the control thread, does a fixed amount of work, then sets the done flag and joins. The checks
// are mostly loose bounds, because the interleaving differs from run to run.
constexpr int kRate = 16000;
constexpr int kBlock = kRate / 100;

TEST(AurivoxConcurrencyTest, PresetsChangeWhileTheEstimatorRuns) {
  InstanceProbe instance;
  uint8_t on = 1;
  // Set before the format, and inline estimation is left alone, so the estimator gets the thread
  // that is checked below.
  instance.set_parameter(AUTO_VOLUME_HEADPHONE_DETECTION, &on);
  ASSERT_EQ(kAurivoxOk, instance.set_format(16, 1, kRate));
  instance.update_audio_output_volume(80);
  instance.update_audio_input_volume(60);
  ASSERT_TRUE(instance.m_delay_estimator->running());
  const std::vector<int16_t> render = ToneBursts(kRate, 12.0, 300, 1200, 5);
  // 16000 / 20 is 800 samples, so the render comes back in the capture after 50 ms.
  const std::vector<int16_t> capture = Delayed(render, kRate / 20);

  // The thread captures this flag and the instance by reference, so it has to be joined before
  // they go out of scope.
  std::atomic<bool> done{false};
  std::thread control([&] {
    int round = 0;
    while (!done) {
      // Goes through presets 0 to 3. The flag below follows the same count, so presets 0 and 2 are
      // paired with echo cancellation off, 1 and 3 with it on.
      int preset = round % 4;
      instance.set_parameter(AUTO_VOLUME_DSP_PRESET, &preset);
      uint8_t flag = round % 2;
      instance.set_parameter(AUTO_VOLUME_AEC, &flag);
      instance.update_audio_output_mute(round % 7 == 0);
      instance.get_volume_level(0);
      bool agc = false;
      instance.get_auto_microphone_volume(&agc);
      ++round;
    }
  });
  std::vector<int16_t> out(kBlock);
  for (size_t at = 0; at + kBlock <= capture.size(); at += kBlock) {
    // The interface takes plain byte pointers, hence the casts. The length is in bytes: 160
    // samples of two bytes are 320.
    instance.process_data(reinterpret_cast<uint8_t*>(const_cast<int16_t*>(&capture[at])),
                          reinterpret_cast<uint8_t*>(const_cast<int16_t*>(&render[at])),
                          reinterpret_cast<uint8_t*>(out.data()), kBlock * 2);
    instance.feed_audio(reinterpret_cast<uint8_t*>(const_cast<int16_t*>(&capture[at])), kBlock * 2);
    // Queues the block directly as well, whatever process_data did with it under the current
    // preset.
    instance.m_delay_estimator->put_sample(&capture[at], &render[at], kBlock);
  }
  done = true;
  control.join();
  // The loop feeds without pausing, far faster than real time, so the queue has to stay within its
  // limit of 32000 samples per window even if the estimator falls behind.
  EXPECT_LE(instance.m_delay_estimator->queued(), DelayEstimator::kMaxQueuedWindows * 2 * kRate);
}

TEST(AurivoxConcurrencyTest, VolumeStepsAndAlignmentWhileParametersChange) {
  InstanceProbe instance;
  ASSERT_EQ(kAurivoxOk, instance.set_format(16, 1, kRate));
  std::atomic<bool> done{false};
  std::thread control([&] {
    int round = 0;
    while (!done) {
      int preset = round % 3;
      instance.set_parameter(AUTO_VOLUME_DSP_PRESET, &preset);
      uint8_t analog = round % 5 != 0;
      instance.set_parameter(AUTO_VOLUME_ANALOG_CONTROL, &analog);
      // Runs from -60 to 180 in steps of 30: round 0 gives -60, round 2 gives 0 and round 8 gives
      // 180. Negative delays are thus covered too.
      int16_t delay = static_cast<int16_t>((round % 9) * 30 - 60);
      instance.set_parameter(AUTO_VOLUME_FORCED_DELAY, &delay);
      instance.set_auto_microphone_volume(round % 4 != 0);
      ++round;
    }
  });
  for (int step = 0; step < 2000; ++step) {
    // Three calls request -4 + 3 + 3 = +2 dB, so the requests drift upwards and press against the
    // upper limit checked at the end.
    instance.ApplyVolumeControlDB(step % 3 == 0 ? -4.0f : 3.0f, 100.0f);
    if (step % 10 == 0) instance.delay_estimate_and_shift();
  }
  done = true;
  control.join();
  // Read after the join, when the control thread can no longer change it.
  EXPECT_GE(instance.m_sw_boost_db, 0.0f);
  EXPECT_LE(instance.m_sw_boost_db, 12.0f);
}

// The roads while another thread replaces what they use (equaliser, gate,
// module settings), mutes, arms the chime search and dumps the echo rings.
TEST(AurivoxConcurrencyTest, RoadsWhileSwitchesChange) {
  InstanceProbe instance;
  ASSERT_EQ(kAurivoxOk, instance.set_format(16, 2, 48000));
  instance.update_audio_output_volume(80);
  const std::vector<int16_t> mono = ToneBursts(48000, 4.0, 300, 1200, 9);
  std::vector<int16_t> stereo(2 * mono.size());
  // Writes each mono sample to both channels, left and right interleaved.
  for (size_t i = 0; i < mono.size(); ++i) stereo[2 * i] = stereo[2 * i + 1] = mono[i];

  std::atomic<bool> done{false};
  std::thread control([&] {
    int round = 0;
    while (!done) {
      int preset = round % 4;
      instance.set_parameter(AUTO_VOLUME_DSP_PRESET_QUIET, &preset);
      uint8_t flag = round % 2;
      instance.set_parameter(AUTO_VOLUME_EQ_EXT, &flag);
      instance.set_parameter(AUTO_VOLUME_DECLICK, &flag);
      instance.set_parameter(AUTO_VOLUME_MIX_RENDER, &flag);
      instance.set_parameter(AUTO_VOLUME_WEBINAR_QA_MODE, &flag);
      instance.set_parameter(AUTO_VOLUME_AEC, &flag);
      instance.update_audio_output_mute(round % 3 == 0);
      if (round % 50 == 0) instance.detect_duetto_for_new_comer();
      // Differs from the value of the round before, so each call brings a real change.
      float ui = static_cast<float>(round % 6);
      instance.set_parameter(AUTO_VOLUME_UI_VOLUME, &ui);
      ++round;
    }
  });
  std::vector<int16_t> out(2 * 480);
  std::vector<int16_t> render(2 * 480);
  // 960 values are 480 stereo frames, 10 ms at 48 kHz, and 1920 bytes.
  for (size_t at = 0; at + 960 <= stereo.size(); at += 960) {
    // Gives the render a buffer of its own, so capture and render hold equal samples without
    // sharing memory.
    std::copy(stereo.begin() + at, stereo.begin() + at + 960, render.begin());
    const int r = instance.process_data(reinterpret_cast<uint8_t*>(&stereo[at]),
                                        reinterpret_cast<uint8_t*>(render.data()),
                                        reinterpret_cast<uint8_t*>(out.data()), 1920);
    ASSERT_TRUE(r >= 0 && r <= 1920) << r;
  }
  done = true;
  control.join();
}

}  // namespace
}  // namespace aurivox
