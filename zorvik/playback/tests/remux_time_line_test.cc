#include "zorvik/playback/remux_time_line.h"

#include <gtest/gtest.h>

namespace zorvik {
namespace {

constexpr long long kWrap = 1LL << 33;
constexpr long long kPicture = 3750;  // 24 per second, 90 kHz
constexpr long long kSound = 1920;    // 1024 samples at 48 kHz

// Two seconds of pictures and sound of one segment whose clocks start at
// `start` (sound `soundLead` ahead, none when `pictures` or `sound` is
// off), fed through the time line; whether Place joined it.
struct Segment {
  long long start;
  bool pictures = true;
  bool sound = true;
  long long soundLead = 0;
};

long long Earliest(const Segment& s) { return s.sound ? (s.start - s.soundLead + kWrap) % kWrap : s.start; }

bool Feed(RemuxTimeLine* line, const Segment& s) {
  TsEarliestClocks clocks;
  if (s.pictures) clocks.videoDecode = clocks.videoShown = s.start;
  if (s.sound) clocks.audio = Earliest(s);
  const bool joined = line->Place(clocks);
  for (long long i = 0; s.pictures && i < 48; ++i) {
    const long long time = line->Time((s.start + i * kPicture) % kWrap);
    line->FedVideo(time, time);
  }
  for (long long i = 0; s.sound && i * kSound < 2 * 90000; ++i) {
    line->FedAudio(line->Time((clocks.audio + i * kSound) % kWrap));
  }
  return joined;
}

TEST(RemuxTimeLineTest, KeepsTheSourceTimesUnlessTheLineRestartsOrJumps) {
  const long long t0 = 126000;  // 1.4 s, where ffmpeg's segments start
  struct Case {
    const char* name;
    Segment first;
    Segment second;
    bool joined;
    long long secondAt;  // where the second segment's earliest clock lands, 100 ns
  };
  const Case cases[] = {
      {"cut from one stream", {t0}, {t0 + 180000}, false, 20000000},
      {"sound leads by 0.3 s", {t0, true, true, 27000}, {t0 + 180000, true, true, 27000}, false, 20000000},
      {"a 0.4 s hole is kept", {t0}, {t0 + 180000 + 36000}, false, 24000000},
      // Joined where the last sound frame fed ends: 94 frames.
      {"restart", {t0}, {t0}, true, 20053333},
      {"a 0.6 s jump is joined", {t0}, {t0 + 180000 + 54000}, true, 20053333},
      {"jump of a missing segment", {t0}, {t0 + 360000}, true, 20053333},
      {"across the 33-bit wrap", {kWrap - 90000}, {90000}, false, 20000000},
      // After a segment of sound only, the pictures lag by its length; the
      // sound still goes on.
      {"pictures after sound only", {t0, false, true}, {t0 + 180000}, false, 20000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemuxTimeLine line;
    EXPECT_FALSE(Feed(&line, c.first));
    EXPECT_EQ(c.joined, Feed(&line, c.second));
    EXPECT_EQ(c.secondAt, line.Time(Earliest(c.second)));
  }
}

// Sound frames of 21.3 ms fed from 0: where the next one goes.
TEST(RemuxTimeLineTest, SoundThatOverlapsMovesToTheEndOfTheFrameBefore) {
  constexpr long long kFrame = 213333;
  struct Case {
    const char* name;
    long long next;
    long long slot;
  };
  const Case cases[] = {
      {"goes on", 2 * kFrame, 2 * kFrame},
      {"a hole is kept", 3 * kFrame, 3 * kFrame},
      {"rounding is not an overlap", 2 * kFrame - 100, 2 * kFrame - 100},
      // An encoder restarted on a running clock: its first frame starts
      // 32 ms before the last one ends, inside it.
      {"restart inside the last frame", 2 * kFrame - 320000, 2 * kFrame},
      {"before the last frame", kFrame - 10000, 2 * kFrame},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemuxTimeLine line;
    line.FedAudio(0, kFrame);
    line.FedAudio(kFrame, kFrame);
    EXPECT_EQ(c.slot, line.AudioSlot(c.next));
  }
  // A frame of unknown length moves nothing behind it.
  RemuxTimeLine unknown;
  unknown.FedAudio(kFrame);
  EXPECT_EQ(kFrame - 10000, unknown.AudioSlot(kFrame - 10000));
}

}  // namespace
}  // namespace zorvik
