// The level gate, the double-talk handler's fade, the peak checker and the
// level queues of the echo path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "aurivox/AudioUtility/double_talk_handler.h"
#include "aurivox/AudioUtility/level_queues.h"
#include "aurivox/AudioUtility/peak_checker.h"
#include "aurivox/AudioUtility/volume_gate.h"

namespace aurivox {
namespace {

constexpr int kRate = 48000;
constexpr int kBlock = kRate / 100;

// A constant block has an rms equal to its value.
std::vector<int16_t> BlockAt(float db, int samples = kBlock) {
  const auto value = static_cast<int16_t>(std::lround(32768.0 * std::pow(10.0, db / 20.0)));
  return std::vector<int16_t>(samples, value);
}

// Feeds `blocks` blocks at `db` and returns the gain after each.
std::vector<float> Feed(VolumeGate* gate, float db, int blocks) {
  std::vector<float> gains;
  for (int i = 0; i < blocks; ++i) {
    std::vector<int16_t> block = BlockAt(db);
    gate->process_data(block.data(), kBlock, block.data());
    gains.push_back(gate->gain_db());
  }
  return gains;
}

TEST(VolumeGateTest, ClosesInFiftyStepsAndReopensByLevel) {
  struct Case {
    float open_db;
    int attack_blocks;
  } cases[] = {{-30.0f, 20}, {-10.0f, 10}, {-20.0f, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.open_db);
    VolumeGate gate(kRate);
    const std::vector<float> closing = Feed(&gate, -50.0f, 51);
    for (int k = 0; k < 50; ++k) EXPECT_NEAR(-0.2f * (k + 1), closing[k], 1e-4f) << k;
    EXPECT_NEAR(-10.0f, closing[50], 1e-4f) << "holds once closed";
    EXPECT_FALSE(gate.is_open());

    const std::vector<float> opening = Feed(&gate, c.open_db, c.attack_blocks + 1);
    const float step = 10.0f / static_cast<float>(c.attack_blocks);
    for (int k = 0; k < c.attack_blocks; ++k)
      EXPECT_NEAR(-10.0f + step * (k + 1), opening[k], 1e-4f) << k;
    EXPECT_NEAR(0.0f, opening[c.attack_blocks], 1e-4f);
    EXPECT_TRUE(gate.is_open());
  }
}

TEST(VolumeGateTest, RampsTheGainAcrossEachBlockAndTruncates) {
  VolumeGate gate(kRate);
  std::vector<int16_t> in = BlockAt(-50.0f);
  std::vector<int16_t> out(kBlock, 0);
  gate.process_data(in.data(), kBlock, out.data());
  const float from = 1.0f;
  const float to = std::pow(10.0f, -0.2f / 20.0f);
  for (int k = 1; k <= kBlock; ++k) {
    const float g = from + static_cast<float>(k) * (to - from) / kBlock;
    EXPECT_EQ(static_cast<int16_t>(static_cast<float>(in[k - 1]) * g), out[k - 1]) << k;
  }
}

TEST(VolumeGateTest, ShortInputLeavesOutputUntouched) {
  VolumeGate gate(kRate);
  std::vector<int16_t> in = BlockAt(-50.0f, kBlock - 1);
  std::vector<int16_t> out(kBlock - 1, 1234);
  gate.process_data(in.data(), kBlock - 1, out.data());
  EXPECT_EQ(std::vector<int16_t>(kBlock - 1, 1234), out);
  EXPECT_FLOAT_EQ(0.0f, gate.gain_db());
  EXPECT_TRUE(gate.is_open());
}

TEST(VolumeGateTest, LastBlockTakesTheRemainder) {
  VolumeGate gate(kRate);
  const int n = 2 * kBlock + 100;
  std::vector<int16_t> samples = BlockAt(-50.0f, n);
  gate.process_data(samples.data(), n, samples.data());
  EXPECT_NEAR(-0.4f, gate.gain_db(), 1e-4f) << "two blocks, not three";
  const int16_t full = BlockAt(-50.0f)[0];
  EXPECT_EQ(static_cast<int16_t>(full * std::pow(10.0f, -0.4f / 20.0f)), samples[n - 1]);
}

// Render blocks of `channels` identical channels.
void AnalyzeFrames(DoubleTalkHandler* handler, float render_db, float capture_db, int count,
                   int channels = 1) {
  std::vector<int16_t> render = BlockAt(render_db, kBlock * channels);
  std::vector<int16_t> capture = BlockAt(capture_db);
  if (render_db < -200.0f) render.assign(kBlock * channels, 0);
  for (int i = 0; i < count; ++i)
    handler->analyze(reinterpret_cast<const uint8_t*>(render.data()),
                     reinterpret_cast<const uint8_t*>(capture.data()), kBlock);
}

TEST(DoubleTalkHandlerTest, FarEndFadesInFromAFifthOverTheRamp) {
  DoubleTalkHandler handler(1, kRate / 5, kRate);
  AnalyzeFrames(&handler, -300.0f, -20.0f, 10);
  EXPECT_FALSE(handler.fading());
  AnalyzeFrames(&handler, -10.0f, -20.0f, 1);
  ASSERT_TRUE(handler.fading());

  const std::vector<int16_t> render(kBlock, 10000);
  const auto* bytes = reinterpret_cast<const uint8_t*>(render.data());
  for (int block = 0; block < 20; ++block) {
    handler.process(bytes, kBlock);
    if (block == 0) {
      EXPECT_EQ(2000, handler.get_far()[0]) << "starts at 0.2";
    }
    for (int i : {0, 239, 479}) {
      const int position = block * kBlock + i;
      const float g = std::fmin(1.0f, static_cast<float>(position) / 9600.0f + 0.2f);
      EXPECT_EQ(static_cast<int16_t>(10000.0f * g), handler.get_far()[i]) << position;
    }
  }
  EXPECT_FALSE(handler.fading()) << "stops after 9600 frames";
  handler.process(bytes, kBlock);
  EXPECT_EQ(0, memcmp(render.data(), handler.get_far(), kBlock * 2));
  EXPECT_EQ(21 * kBlock, handler.frame_total());
}

TEST(DoubleTalkHandlerTest, FadeStartsOnlyAfterTenSilentFramesWithNearEndTalking) {
  struct Case {
    const char* name;
    int silent_frames;
    float capture_db;
    bool fades;
  } cases[] = {
      {"ten silent, near end talking", 10, -20.0f, true},
      {"nine silent", 9, -20.0f, false},
      {"near end quiet", 10, -45.0f, false},
      {"near end at -30 dB counts as talking", 12, -29.9f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoubleTalkHandler handler(2, kRate / 5, kRate);
    AnalyzeFrames(&handler, -300.0f, c.capture_db, c.silent_frames, 2);
    // Stereo render whose second channel is silent: the first one counts.
    std::vector<int16_t> render(2 * kBlock, 0);
    for (int f = 0; f < kBlock; ++f) render[2 * f] = BlockAt(-10.0f)[0];
    std::vector<int16_t> capture = BlockAt(c.capture_db);
    const float level = handler.analyze(reinterpret_cast<const uint8_t*>(render.data()),
                                        reinterpret_cast<const uint8_t*>(capture.data()), kBlock);
    EXPECT_NEAR(c.capture_db, level, 0.05f);
    EXPECT_EQ(c.fades, handler.fading());
  }
}

TEST(DoubleTalkHandlerTest, NoFramesAndResetChangeNothingElse) {
  DoubleTalkHandler handler(1, kRate / 5, kRate);
  int16_t sample = 0;
  EXPECT_EQ(0.0f, handler.analyze(reinterpret_cast<uint8_t*>(&sample),
                                  reinterpret_cast<uint8_t*>(&sample), 0));
  AnalyzeFrames(&handler, -300.0f, -20.0f, 10);
  AnalyzeFrames(&handler, -10.0f, -20.0f, 1);
  ASSERT_TRUE(handler.fading());
  handler.reset();
  EXPECT_FALSE(handler.fading());
  AnalyzeFrames(&handler, -10.0f, -20.0f, 1);
  EXPECT_FALSE(handler.fading()) << "the silent count starts again";
}

TEST(PeakCheckerTest, CountsSamplesBeyondFullScale) {
  PeakChecker checker;
  const float samples[] = {0.5f, -1.5f, 1.0f, 1.2f, -2.0f, -1.0f};
  checker.run(samples, 6);
  EXPECT_EQ(3, checker.count());
  EXPECT_FLOAT_EQ(2.0f, checker.peak());
}

TEST(LevelQueuesTest, Averages) {
  using Push = void (LevelQueues::*)(float);
  using Average = float (LevelQueues::*)() const;
  struct Case {
    const char* name;
    Push push;
    Average average;
    std::vector<float> pushes;
    float expected;
  } cases[] = {
      {"fresh mic queue", &LevelQueues::push_to_mic_queue, &LevelQueues::get_mic_avg_db, {}, -100.0f},
      {"first mic reading fills the queue", &LevelQueues::push_to_mic_queue,
       &LevelQueues::get_mic_avg_db, {-30.0f}, -30.0f},
      {"mic drops the smallest", &LevelQueues::push_to_mic_queue, &LevelQueues::get_mic_avg_db,
       {-30.0f, -10.0f}, -25.0f},
      {"loopback speech", &LevelQueues::push_loopback_speech_queue,
       &LevelQueues::get_loopback_speech_avg_db, {-40.0f, -20.0f, -60.0f}, -35.0f},
      {"denoised result is the plain mean", &LevelQueues::push_to_denoised_result_queue,
       &LevelQueues::get_denoised_result_avg_db, {-40.0f, -20.0f}, -36.0f},
      {"background shifts from -38", &LevelQueues::push_to_bk_queue, &LevelQueues::get_bk_avg_db,
       {-20.0f}, -32.0f},
      {"background fills once 0.0 reaches the front", &LevelQueues::push_to_bk_queue,
       &LevelQueues::get_bk_avg_db, {0.0f, 0.0f, 0.0f, -12.0f}, -12.0f},
      {"mic AEC speech, two readings (-25)", &LevelQueues::push_mic_aec_speech_queue,
       &LevelQueues::get_mic_aec_speech_avg_db,
       {-20.0f, -30.0f, -100.0f, -100.0f, -100.0f, -100.0f}, -25.0f},
      {"mic AEC speech, all -100", &LevelQueues::push_mic_aec_speech_queue,
       &LevelQueues::get_mic_aec_speech_avg_db, {-100.0f, -100.0f}, -100.0f},
      {"mic AEC speech, full: drops the smallest of seven", &LevelQueues::push_mic_aec_speech_queue,
       &LevelQueues::get_mic_aec_speech_avg_db,
       {-10.0f, -20.0f, -30.0f, -40.0f, -50.0f, -60.0f, -70.0f}, -35.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LevelQueues queues;
    for (float db : c.pushes) (queues.*c.push)(db);
    EXPECT_FLOAT_EQ(c.expected, (queues.*c.average)());
    queues.reset();
    EXPECT_FLOAT_EQ(c.average == &LevelQueues::get_bk_avg_db ? -38.0f : -100.0f,
                    (queues.*c.average)());
  }
}

TEST(LevelQueuesTest, FirstMicReadingFillsAllFiveEntries) {
  LevelQueues queues;
  queues.push_to_mic_queue(-30.0f);
  for (float db : queues.mic_queue()) EXPECT_FLOAT_EQ(-30.0f, db);
}

}  // namespace
}  // namespace aurivox
