#include "vx_utility/pcm_splice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "testing/support/tone_phase.h"

namespace vx_utility {
namespace {

constexpr size_t kChunkFrames = 480;

std::vector<int16_t> StereoTone(double hz, size_t frames, double amplitude = 12000) {
  std::vector<int16_t> pcm(2 * frames);
  for (size_t i = 0; i < frames; ++i) {
    const int16_t v = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * i / 48000.0)));
    pcm[2 * i] = v;
    pcm[2 * i + 1] = v;
  }
  return pcm;
}

TEST(PcmSpliceTest, JoinTakesAWholeNumberOfPeriodsOfASteadyTone) {
  struct Case {
    const char* what;
    double hz;
    size_t cut;
  };
  const Case cases[] = {
      {"440 Hz", 440, 2000}, {"150 Hz, a low voice", 150, 2000}, {"1130 Hz", 1130, 1234}, {"2930 Hz", 2930, 700}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The tone with 10 ms cut out at `cut`: a jump of its phase there.
    std::vector<int16_t> pcm = StereoTone(c.hz, 6000);
    pcm.erase(pcm.begin() + 2 * c.cut, pcm.begin() + 2 * (c.cut + kChunkFrames));
    ASSERT_GT(vx_testing::ToneJumps(pcm, 2, c.hz).largest, 0.5) << "the cut is heard unjoined";
    const size_t taken = PcmSplice::Join(&pcm, 2, c.cut);
    EXPECT_GE(taken, PcmSplice::kOverlapFrames);
    EXPECT_LE(taken, PcmSplice::kMaxTakenFrames);
    EXPECT_LT(vx_testing::ToneJumps(pcm, 2, c.hz).largest, 0.5);
  }
}

TEST(PcmSpliceTest, JoinNeedsSoundOnBothSides) {
  struct Case {
    const char* what;
    size_t frames, cut, taken;
  };
  const Case cases[] = {
      {"too little before the cut", 2000, PcmSplice::kBeforeFrames - 1, 0},
      {"too little after the cut", 2000, 2000 - PcmSplice::kAfterFrames + 1, 0},
      {"just enough on both sides", PcmSplice::kBeforeFrames + PcmSplice::kAfterFrames, PcmSplice::kBeforeFrames,
       PcmSplice::kMaxTakenFrames},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Silence fits anywhere: the most the join may take goes.
    std::vector<int16_t> pcm(2 * c.frames, 0);
    EXPECT_EQ(c.taken, PcmSplice::Join(&pcm, 2, c.cut));
    EXPECT_EQ(2 * (c.frames - c.taken), pcm.size());
  }
}

// A queue of 440 Hz in 10 ms chunks, played chunk by chunk.
struct QueueCase {
  const char* what;
  size_t queued;   // chunks before the first take
  size_t dropped;  // asked for after it
  bool thinned;    // a chunk that never arrives instead of a drop
};

TEST(PcmSpliceTest, QueueJoinsWhatItDropsAndWhatNeverCame) {
  const QueueCase cases[] = {
      {"one chunk dropped", 6, 1, false},
      {"four chunks dropped", 8, 4, false},
      {"a missing chunk", 6, 0, true},
  };
  for (const QueueCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<int16_t> tone = StereoTone(440, 40 * kChunkFrames);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(tone.data());
    const size_t chunk_bytes = kChunkFrames * 4;
    PcmChunkQueue queue(kChunkFrames, 2);
    size_t next = 0;
    for (; next < c.queued; ++next) queue.Push(bytes + next * chunk_bytes, chunk_bytes);
    std::vector<int16_t> played;
    auto take = [&] {
      std::vector<int16_t> chunk(2 * kChunkFrames);
      ASSERT_TRUE(queue.Take(reinterpret_cast<uint8_t*>(chunk.data())));
      played.insert(played.end(), chunk.begin(), chunk.end());
    };
    take();
    const size_t before = queue.size();
    if (c.thinned) {
      queue.MarkCut();
      ++next;
    }
    const size_t fewer = queue.Drop(c.dropped);
    EXPECT_LE(fewer, c.dropped);
    EXPECT_GE(fewer + 1, c.dropped);
    EXPECT_EQ(before - fewer, queue.size());
    while (next < 30) {
      queue.Push(bytes + next++ * chunk_bytes, chunk_bytes);
      take();
    }
    EXPECT_LT(vx_testing::ToneJumps(played, 2, 440).largest, 0.5);
  }
}

}  // namespace
}  // namespace vx_utility
