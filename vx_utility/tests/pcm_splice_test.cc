#include "vx_utility/pcm_splice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "testing/support/tone_phase.h"

namespace vx_utility {
namespace {

// Stereo `hz` from frame `first` on, at a quarter of full scale, as the
// sample type has it.
template <typename S>
std::vector<S> Tone(double hz, size_t first, size_t frames) {
  std::vector<S> pcm(2 * frames);
  const double scale = sizeof(S) == 2 ? 8000.0 : 0.25;
  for (size_t i = 0; i < frames; ++i) {
    const double v = scale * std::sin(2 * M_PI * hz * static_cast<double>(first + i) / 48000.0);
    pcm[2 * i] = pcm[2 * i + 1] = sizeof(S) == 2 ? static_cast<S>(std::lround(v)) : static_cast<S>(v);
  }
  return pcm;
}

// What plays as 16-bit, for the phase reading.
template <typename S>
std::vector<int16_t> Heard(const std::vector<S>& pcm) {
  std::vector<int16_t> out;
  for (S v : pcm) out.push_back(sizeof(S) == 2 ? static_cast<int16_t>(v) : static_cast<int16_t>(std::lround(v * 32000)));
  return out;
}

template <typename S>
void Append(std::vector<S>* to, const S* from, size_t frames) {
  to->insert(to->end(), from, from + 2 * frames);
}

struct Case {
  const char* what;
  double hz;
  size_t wanted;  // frames to take out, or the gap a bridge spans
};

const Case kCases[] = {
    {"440 Hz, 10 ms", 440, 480},   {"440 Hz, 40 ms", 440, 1920},   {"150 Hz, a low voice, 25 ms", 150, 1200},
    {"1130 Hz, 10 ms", 1130, 480}, {"2930 Hz, 30 ms", 2930, 1440},
};

// 50 ms played, then the queue: the first `wanted` frames of it taken out.
template <typename S>
void ShortenCase(const Case& c) {
  std::vector<S> played = Tone<S>(c.hz, 0, 2400);
  std::vector<S> queued = Tone<S>(c.hz, 2400, 4800);
  std::vector<S> cut = played;
  Append(&cut, queued.data() + 2 * c.wanted, 4800 - c.wanted);
  ASSERT_GT(vx_testing::ToneJumps(Heard(cut), 2, c.hz).largest, 0.5) << "the cut is heard unjoined";
  const size_t taken = PcmSplice::Shorten(queued.data(), 4800, 2, c.wanted);
  EXPECT_LE(taken, c.wanted);
  EXPECT_GE(taken + PcmSplice::kSearchFrames, c.wanted);
  Append(&played, queued.data(), 4800 - taken);
  EXPECT_LT(vx_testing::ToneJumps(Heard(played), 2, c.hz).largest, 0.5);
}

// 50 ms played, then a gap of `wanted` frames, then the tone goes on.
template <typename S>
void BridgeCase(const Case& c) {
  std::vector<S> played = Tone<S>(c.hz, 0, 2400);
  std::vector<S> after = Tone<S>(c.hz, 2400 + c.wanted, 2400);
  std::vector<S> lead;
  PcmSplice::Bridge(played.data(), 2400, after.data(), 2400, 2, &lead);
  EXPECT_LT(lead.size() / 2, PcmSplice::kMaxPeriodFrames);
  played.insert(played.end(), lead.begin(), lead.end());
  played.insert(played.end(), after.begin(), after.end());
  EXPECT_LT(vx_testing::ToneJumps(Heard(played), 2, c.hz).largest, 0.5);
}

// 50 ms played, then 30 ms carried on.
template <typename S>
void ExtendCase(const Case& c) {
  std::vector<S> played = Tone<S>(c.hz, 0, 2400);
  std::vector<S> more(2 * 1440);
  PcmSplice::Extend(played.data(), 2400, 2, more.data(), 1440);
  played.insert(played.end(), more.begin(), more.end());
  EXPECT_LT(vx_testing::ToneJumps(Heard(played), 2, c.hz).largest, 0.5);
}

TEST(PcmSpliceTest, ASteadyToneGoesOnWithoutAPhaseJump) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    {
      SCOPED_TRACE("16-bit");
      ShortenCase<int16_t>(c);
      BridgeCase<int16_t>(c);
      ExtendCase<int16_t>(c);
    }
    {
      SCOPED_TRACE("float");
      ShortenCase<float>(c);
      BridgeCase<float>(c);
      ExtendCase<float>(c);
    }
  }
}

TEST(PcmSpliceTest, TooLittleSoundIsLeftAlone) {
  std::vector<int16_t> pcm = Tone<int16_t>(440, 0, 700);
  const std::vector<int16_t> before = pcm;
  EXPECT_EQ(0u, PcmSplice::Shorten(pcm.data(), 700, 2, 480)) << "fewer than wanted + the crossfade";
  EXPECT_EQ(0u, PcmSplice::Shorten(pcm.data(), 700, 2, PcmSplice::kOverlapFrames - 1)) << "less than the crossfade";
  EXPECT_EQ(before, pcm);
  // Silence fits anywhere: as much as asked goes.
  std::vector<float> quiet(2 * 2000, 0.0f);
  EXPECT_EQ(960u, PcmSplice::Shorten(quiet.data(), 2000, 2, 960));
  // Nothing to carry on: silence, and what follows fades in from it.
  std::vector<int16_t> after = pcm, lead(7, 1);
  PcmSplice::Bridge(static_cast<const int16_t*>(nullptr), 0, after.data(), 700, 2, &lead);
  EXPECT_TRUE(lead.empty());
  EXPECT_EQ(0, after[0]);
  EXPECT_EQ(before[2 * 600], after[2 * 600]);
  std::vector<int16_t> more(2 * 100, 5);
  PcmSplice::Extend(static_cast<const int16_t*>(nullptr), 0, 2, more.data(), 100);
  EXPECT_EQ(std::vector<int16_t>(200, 0), more);
}

}  // namespace
}  // namespace vx_utility
