#include "aurivox/AudioUtility/vad_mgr.h"

#include <vector>

#include <gtest/gtest.h>

namespace aurivox {
namespace {

constexpr int kFrame = 480;
constexpr int kWindow = 1200;

std::vector<short> Ramp(int first, int count) {
  std::vector<short> v(count);
  for (int i = 0; i < count; ++i) v[i] = static_cast<short>((first + i) % 30000);
  return v;
}

TEST(VADMgrTest, ReleasesFirstInputFrameAtFifthCallThenOneFramePerCall) {
  VADMgr mgr(10 * kWindow, kWindow / 2);
  ASSERT_TRUE(mgr.ok());
  std::vector<short> window(kWindow), out(kFrame);
  for (int call = 0; call < 40; ++call) {
    ASSERT_TRUE(mgr.push_data(Ramp(call * kFrame, kFrame).data(), kFrame));
    const int peeked = mgr.peek_data(window.data(), kFrame, kWindow);
    EXPECT_EQ(peeked != 0, call >= 1) << call;
    if (peeked) mgr.push_prediction(VAD_PRED_NOISE, -50, 0, 0);
    float gain = -1;
    const int released = mgr.pull_result(out.data(), kFrame, gain);
    if (call < 4) {
      EXPECT_EQ(released, 0) << call;
      EXPECT_EQ(gain, -1.0f);
      continue;
    }
    ASSERT_EQ(released, kFrame) << call;
    EXPECT_EQ(out, Ramp((call - 4) * kFrame, kFrame)) << call;
    EXPECT_GE(gain, 0.05f);
    // The window of call m covers stream samples 480m - 1080 .. 480m + 119.
    EXPECT_EQ(window[kWindow - 1], Ramp(call * kFrame + 119, 1)[0]) << call;
  }
}

TEST(VADMgrTest, RefusesAPushBeyondCapacity) {
  VADMgr mgr(1000, 600);
  std::vector<short> block(401, 7);
  EXPECT_FALSE(mgr.push_data(block.data(), 401));
  EXPECT_EQ(mgr.fill(), 600);
  EXPECT_TRUE(mgr.push_data(block.data(), 400));
  EXPECT_EQ(mgr.fill(), 1000);
  EXPECT_FALSE(mgr.push_data(block.data(), 1));
}

TEST(VADMgrTest, ClickSpanMasksFramesAndAPlainPushClearsTheNewest) {
  VADMgr mgr(100, 0);
  mgr.push_prediction(VAD_PRED_CLICK, -30, 1, 2);
  EXPECT_EQ(mgr.click_mask(0), 0);
  EXPECT_EQ(mgr.click_mask(1), 1);
  EXPECT_EQ(mgr.click_mask(2), 1);
  EXPECT_EQ(mgr.click_mask(3), 0);
  mgr.push_prediction(VAD_PRED_NOISE, -50, 0, 0);
  EXPECT_EQ(mgr.click_mask(0), 0);
  EXPECT_EQ(mgr.click_mask(2), 1);
  EXPECT_EQ(mgr.prediction(1), VAD_PRED_CLICK);
  EXPECT_EQ(mgr.level(1), -30.0f);
}

struct Step {
  eVAD_Pred prediction;
  float level;
  int click_length;  // click span (0, length) at the newest frame
  float gain;        // expected after the step
};

struct Trajectory {
  const char* name;
  int speech_history;  // speech frames pushed first (no gain steps)
  std::vector<Step> steps;
};

TEST(VADMgrTest, GainTrajectories) {
  const Step click_loud{VAD_PRED_CLICK, -30, 1, 0};
  const Step click_weak{VAD_PRED_CLICK, -40, 1, 0};
  const std::vector<Trajectory> table = {
      {"speech rises to 1",
       50,
       {{VAD_PRED_SPEECH, -20, 0, 0.7f},
        {VAD_PRED_SPEECH, -20, 0, 0.85f},
        {VAD_PRED_SPEECH, -20, 0, 0.925f},
        {VAD_PRED_SPEECH, -20, 0, 0.9625f},
        {VAD_PRED_SPEECH, -20, 0, 1.0f},
        {VAD_PRED_NOISE, -50, 0, 1.0f}}},
      {"three loud clicks halve towards 0.05",
       0,
       {{click_loud.prediction, click_loud.level, 1, 0.4f},
        {click_loud.prediction, click_loud.level, 1, 0.4f},
        {click_loud.prediction, click_loud.level, 1, 0.225f},
        {VAD_PRED_NOISE, -50, 0, 0.1375f},
        {VAD_PRED_NOISE, -50, 0, 0.09375f},
        {VAD_PRED_NOISE, -50, 0, 0.05f},
        {VAD_PRED_NOISE, -50, 0, 0.05f}}},
      {"five weak clicks",
       0,
       {{click_weak.prediction, click_weak.level, 1, 0.4f},
        {click_weak.prediction, click_weak.level, 1, 0.4f},
        {click_weak.prediction, click_weak.level, 1, 0.4f},
        {click_weak.prediction, click_weak.level, 1, 0.4f},
        {click_weak.prediction, click_weak.level, 1, 0.225f}}},
      {"four weak clicks stay idle",
       0,
       {{click_weak.prediction, click_weak.level, 1, 0.4f},
        {click_weak.prediction, click_weak.level, 1, 0.4f},
        {click_weak.prediction, click_weak.level, 1, 0.4f},
        {click_weak.prediction, click_weak.level, 1, 0.4f},
        {VAD_PRED_NOISE, -50, 0, 0.4f}}},
      {"onset without confirmation",
       0,
       {{VAD_PRED_SPEECH, -20, 0, 0.4f},
        {VAD_PRED_SPEECH, -20, 0, 0.4f},
        {VAD_PRED_SPEECH, -20, 0, 0.4f},
        {VAD_PRED_SPEECH, -20, 0, 0.64f},
        {VAD_PRED_SPEECH, -20, 0, 0.688f},
        {VAD_PRED_SPEECH, -20, 0, 0.7f}}},
  };
  for (const Trajectory& t : table) {
    SCOPED_TRACE(t.name);
    VADMgr mgr(100, 0);
    // Background frames at -50 dB for the click scores.
    for (int i = 0; i < 120; ++i) mgr.push_prediction(VAD_PRED_NOISE, -50, 0, 0);
    for (int i = 0; i < t.speech_history; ++i) mgr.push_prediction(VAD_PRED_SPEECH, -20, 0, 0);
    for (size_t i = 0; i < t.steps.size(); ++i) {
      const Step& s = t.steps[i];
      mgr.push_prediction(s.prediction, s.level, 0, s.click_length);
      EXPECT_NEAR(mgr.compute_predict(), s.gain, 1e-6) << "step " << i;
    }
  }
}

TEST(VADMgrTest, SpeechHoldsUntilAClickBurst) {
  VADMgr mgr(100, 0);
  for (int i = 0; i < 60; ++i) mgr.push_prediction(VAD_PRED_SPEECH, -20, 0, 0);
  mgr.compute_predict();
  EXPECT_EQ(mgr.state(), VADMgr::kSpeech);
  EXPECT_EQ(mgr.frames_since_speech(), 0);
  for (int i = 0; i < 200; ++i) {
    mgr.push_prediction(VAD_PRED_NOISE, -60, 0, 0);
    mgr.compute_predict();
  }
  EXPECT_EQ(mgr.state(), VADMgr::kSpeech);
  EXPECT_EQ(mgr.gain(), 1.0f);
  for (int i = 0; i < 3; ++i) {
    mgr.push_prediction(VAD_PRED_CLICK, -20, 0, 1);
    mgr.compute_predict();
  }
  EXPECT_EQ(mgr.state(), VADMgr::kClicks);
  EXPECT_NEAR(mgr.gain(), 0.525f, 1e-6);
}

TEST(VADMgrTest, IdleDriftTowards04) {
  const struct {
    double g0;
    float next;
  } table[] = {{0.2, 0.2002f}, {0.9, 0.895f}, {0.05, 0.05035f}, {0.42, 0.4f}};
  for (const auto& row : table) {
    int state = VADMgr::kIdle, since = 1000;
    EXPECT_NEAR(VADMgr::NextGain(state, since, row.g0, 0, 0, 0.0), row.next, 1e-7) << row.g0;
    EXPECT_EQ(state, VADMgr::kIdle);
  }
}

TEST(VADMgrTest, ClickScoreComparesClickRunWithBackground) {
  const struct {
    float click, background, score;
  } table[] = {{-30, -50, 2.0f}, {-40, -50, 1.0f}, {-20, -25, 1.0f}};
  for (const auto& row : table) {
    std::vector<float> levels(100, row.background);
    std::vector<uint8_t> mask(100, 0);
    levels[0] = levels[1] = row.click;
    mask[0] = mask[1] = 1;
    // A masked frame after the background started is not part of the run.
    levels[50] = 0;
    mask[50] = 1;
    EXPECT_EQ(VADMgr::ClickScore(levels.data(), mask.data(), 100), row.score) << row.click;
  }
}

}  // namespace
}  // namespace aurivox
