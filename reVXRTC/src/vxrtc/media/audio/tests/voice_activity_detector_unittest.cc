#include "vxrtc/media/audio/voice_activity_detector.h"

#include <gtest/gtest.h>

#include <vector>

#include "vxrtc/network/rtp_rtcp/tests/log_capture.h"

namespace vxrtc {
namespace {

struct FrameRun {
  int frames;
  uint8_t level;
};

struct Row {
  const char* name;
  std::vector<FrameRun> runs;
  int32_t voice_level;    // VoiceActivityDetector after the runs
  int32_t silence_level;  // SilentDetector after the same runs
};

// Each row feeds both detectors the same frames from a fresh start (0).
TEST(VoiceActivityDetectorTest, LevelTable) {
  const std::vector<Row> rows = {
      {"level 30 is loud for voice", {{1, 30}}, 10, 10},
      {"level 31 is quiet for voice, loud for silence", {{1, 31}}, -1, 10},
      {"level 40 is loud for silence", {{1, 40}}, -1, 10},
      {"level 41 is quiet for both", {{1, 41}}, -1, -1},
      {"eleven loud frames stop at the ceiling", {{11, 10}}, 100, 100},
      {"ceiling then 100 quiet frames reach 0", {{11, 10}, {100, 127}}, 0, 0},
      {"120 more quiet frames stop at the floor", {{11, 10}, {100, 127}, {120, 127}}, -20, -20},
      {"from the floor three loud frames", {{30, 127}, {3, 0}}, 10, 10},
      {"from the floor two loud frames stay inactive", {{30, 127}, {2, 0}}, 0, 0},
  };
  for (const Row& row : rows) {
    VoiceActivityDetector vad;
    SilentDetector silent;
    ASSERT_TRUE(vad.Initialize());
    ASSERT_TRUE(silent.Initialize());
    for (const FrameRun& run : row.runs) {
      for (int i = 0; i < run.frames; ++i) {
        ASSERT_TRUE(vad.DetermineVoiceActivity(run.level, 20000002));
        ASSERT_TRUE(silent.DetermineSilent(run.level));
      }
    }
    EXPECT_EQ(vad.level(), row.voice_level) << row.name;
    EXPECT_EQ(silent.level(), row.silence_level) << row.name;
    EXPECT_EQ(vad.IsVoiceActive(), row.voice_level > 0) << row.name;
    EXPECT_EQ(silent.IsSpeaking(), row.silence_level > 0) << row.name;
  }
}

TEST(VoiceActivityDetectorTest, NotInitializedRefusesAndLogs) {
  testing::LogCapture log;
  VoiceActivityDetector vad;
  SilentDetector silent;
  EXPECT_FALSE(vad.DetermineVoiceActivity(0, 1));
  EXPECT_FALSE(vad.IsVoiceActive());
  EXPECT_FALSE(silent.DetermineSilent(0));
  EXPECT_FALSE(silent.IsSpeaking());
  EXPECT_EQ(vad.level(), 0);
  EXPECT_EQ(silent.level(), 0);
  EXPECT_EQ(log.Count("non-inited"), 3u);

  // Finalize forgets the level and refuses again.
  ASSERT_TRUE(vad.Initialize());
  ASSERT_TRUE(vad.DetermineVoiceActivity(0, 1));
  ASSERT_TRUE(vad.Finalize());
  EXPECT_EQ(vad.level(), 0);
  EXPECT_FALSE(vad.DetermineVoiceActivity(0, 1));
}

}  // namespace
}  // namespace vxrtc
