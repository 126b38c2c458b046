#include "vx_utility/pcm_splice_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "testing/support/tone_phase.h"
#include "vx_utility/pcm_splice.h"
#include "vx_utility/standing_backlog.h"

namespace vx_utility {
namespace {

constexpr size_t kChunkFrames = 480;
constexpr double kHz = 440;
using Took = PcmSpliceQueue::Took;

int16_t ToneAt(size_t frame) { return static_cast<int16_t>(std::lround(8000 * std::sin(2 * M_PI * kHz * frame / 48000.0))); }

// 440 Hz through a queue of 10 ms chunks: what is pushed follows the tone's
// own time line, what is taken is kept as heard.
struct Player {
  PcmSpliceQueue queue{kChunkFrames, 2, 3};
  size_t next = 0;
  std::vector<int16_t> heard;
  int dry = 0;

  void Push(size_t frames, bool follows = true) {
    std::vector<int16_t> pcm(2 * frames);
    for (size_t i = 0; i < frames; ++i) pcm[2 * i] = pcm[2 * i + 1] = ToneAt(next + i);
    next += frames;
    queue.Push(pcm.data(), frames, follows);
  }
  Took Take(const std::function<bool(int16_t*)>& stand_in = nullptr) {
    std::vector<int16_t> chunk(2 * kChunkFrames, 0);
    const Took took = queue.Take(chunk.data(), stand_in);
    dry += took != Took::kQueued;
    heard.insert(heard.end(), chunk.begin(), chunk.end());
    return took;
  }
};

TEST(PcmSpliceQueueTest, ASteadyToneGoesOnWithoutAPhaseJumpWhereTheQueueIsCut) {
  struct Case {
    const char* what;
    std::function<void(Player*)> at_take_20;
    std::function<bool(int16_t*)> stand_in;
  };
  // A stand-in that carries the tone on in its own time (a decoder's
  // concealment of a steady tone), 10 ms at a time.
  size_t stand_in_next = 0;
  const Case cases[] = {
      {"a burst of 100 ms dropped as standing backlog",
       [](Player* p) {
         p->Push(10 * kChunkFrames);
         p->Take();
         EXPECT_EQ(8u, p->queue.Drop(8));
       },
       nullptr},
      {"the oldest chunk of an overfull queue dropped unplayed",
       [](Player* p) {
         p->Push(8 * kChunkFrames);
         EXPECT_EQ(Took::kQueued, p->queue.Take(nullptr));
       },
       nullptr},
      {"ran dry for 20 ms, carried on, then the late audio",
       [](Player* p) {
         while (p->queue.size() > 0) p->Take();
         p->Take();
         p->Take();
         p->Push(3 * kChunkFrames);
       },
       nullptr},
      {"10 ms never came: what came next does not follow",
       [](Player* p) {
         p->next += kChunkFrames;
         p->Push(2 * kChunkFrames, false);
       },
       nullptr},
      {"ran dry for 30 ms with a decoder's concealment, then the late audio",
       [&stand_in_next](Player* p) {
         while (p->queue.size() > 0) p->Take();
         stand_in_next = p->next + 333;
         for (int i = 0; i < 3; ++i) EXPECT_EQ(Took::kConcealed, p->Take());
         p->Push(3 * kChunkFrames);
       },
       [&stand_in_next](int16_t* dst) {
         for (size_t i = 0; i < kChunkFrames; ++i) dst[2 * i] = dst[2 * i + 1] = ToneAt(stand_in_next + i);
         stand_in_next += kChunkFrames;
         return true;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Player p;
    p.Push(3 * kChunkFrames);
    for (int take = 0; take < 100; ++take) {
      if (take == 20) c.at_take_20(&p);
      p.Push(kChunkFrames);
      p.Take(c.stand_in);
    }
    const vx_testing::PhaseJumps jumps = vx_testing::ToneJumps(p.heard, 2, kHz);
    EXPECT_EQ(0, jumps.count) << "largest " << jumps.largest << " rad";
  }
}

TEST(PcmSpliceQueueTest, DryWithNothingToCarryOnGivesNothingAndTheNextStartsAfresh) {
  PcmSpliceQueue queue(kChunkFrames, 2, 3);
  std::vector<int16_t> chunk(2 * kChunkFrames, 7);
  EXPECT_EQ(Took::kNothing, queue.Take(chunk.data()));
  EXPECT_EQ(std::vector<int16_t>(2 * kChunkFrames, 7), chunk) << "left alone";
  std::vector<int16_t> loud(2 * kChunkFrames, 5000);
  queue.Push(loud.data(), kChunkFrames / 2);
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(Took::kNothing, queue.Take(chunk.data())) << "half a chunk is not one";
  queue.Push(loud.data(), kChunkFrames);
  ASSERT_EQ(Took::kQueued, queue.Take(chunk.data()));
  EXPECT_EQ(loud, chunk);
}

// Pushes of 20 ms that come late and in bursts, and a take every 10 ms,
// trimmed by a standing backlog: the joined queue runs dry no more often
// than a queue of whole chunks, and drops as much.
TEST(PcmSpliceQueueTest, JoinsNeverRunTheQueueDrySoonerThanWholeChunks) {
  Player joined;
  std::deque<std::vector<int16_t>> whole;
  StandingBacklog joined_backlog(1, 20, 1000), whole_backlog(1, 20, 1000);
  int whole_dry = 0;
  size_t whole_next = 0;
  const auto push_whole = [&](size_t frames) {
    for (size_t f = 0; f < frames; f += kChunkFrames) {
      std::vector<int16_t> chunk(2 * kChunkFrames);
      for (size_t i = 0; i < kChunkFrames; ++i) chunk[2 * i] = chunk[2 * i + 1] = ToneAt(whole_next + i);
      whole_next += kChunkFrames;
      whole.push_back(chunk);
    }
  };
  // Late pushes: every 7th packet waits for the next one, every 50 takes
  // 8 packets pile up and come at once.
  int held = 0;
  for (int take = 0; take < 2000; ++take) {
    if (take % 2 == 0) ++held;
    const bool late = (take / 2) % 7 == 3 || take % 100 < 16;
    if (!late) {
      joined.Push(held * 2 * kChunkFrames);
      push_whole(held * 2 * kChunkFrames);
      held = 0;
    }
    joined.Take();
    joined.queue.Drop(joined_backlog.OnTake(joined.queue.size()));
    if (whole.empty()) {
      ++whole_dry;
    } else {
      whole.pop_front();
    }
    whole_backlog.TrimAfterTake(&whole);
  }
  EXPECT_GT(whole_dry, 0);
  EXPECT_GT(whole_backlog.total_dropped(), 0u);
  EXPECT_LE(joined.dry, whole_dry);
  EXPECT_LE(joined_backlog.total_dropped(), whole_backlog.total_dropped() + 1);
  EXPECT_LE(joined.queue.size(), whole.size() + 1);
}

// Sounds other than a steady tone, mono, by frame.
double Sweep(size_t n) {
  // 100 Hz to 6.4 kHz in a second, on a log scale.
  const double t = n / 48000.0, rate = std::log(64.0);
  return 9000 * std::sin(2 * M_PI * 100 * (std::exp(rate * t) - 1) / rate);
}
double TwoTones(size_t n) {
  return 5000 * (std::sin(2 * M_PI * 440 * n / 48000.0) + std::sin(2 * M_PI * 660 * n / 48000.0));
}
double Voice(size_t n) {
  // A voiced vowel: glottal pulses at a pitch gliding 110 to 130 Hz, each
  // ringing at two formants.
  const double t = n / 48000.0;
  const double phase = 110 * t + 10 * t * t;
  const double since = (phase - std::floor(phase)) / (110 + 20 * t);
  return 9000 * std::exp(-since * 400) * (std::sin(2 * M_PI * 700 * since) + 0.6 * std::sin(2 * M_PI * 1200 * since));
}
double Noise(size_t n) {
  uint32_t x = static_cast<uint32_t>(n) * 2654435761u + 12345u;
  x ^= x >> 15;
  x *= 2246822519u;
  x ^= x >> 13;
  return (static_cast<double>(x % 20001) - 10000) * 0.6;
}
double Clicks(size_t n) {
  // A 3 kHz ring every 50 ms, one 10 ms before the queue runs dry.
  const double since = static_cast<double>(n % 2400);
  return 20000 * std::exp(-since / 160) * std::sin(2 * M_PI * 3000 * since / 48000.0);
}
double SilenceToLoud(size_t n) {
  // Loud from 20 ms before the queue runs dry (see below).
  return n < kChunkFrames * 29 ? 0 : Noise(n) * 2 + TwoTones(n);
}

// Where a run of windows of `pcm` (mono) from `from` to `to` repeats the
// sound one period back (24 to 480 frames) within 2 % of its energy, at a
// level above `floor` (RMS): the longest such run, in ms.
double LongestRepeatMs(const std::vector<double>& pcm, size_t from, size_t to, double floor) {
  constexpr size_t kWindow = 240, kHop = 48;
  size_t run = 0, longest = 0;
  for (size_t s = from; s + kWindow <= to; s += kHop) {
    double energy = 0;
    for (size_t i = 0; i < kWindow; ++i) energy += pcm[s + i] * pcm[s + i];
    bool repeats = false;
    if (energy > floor * floor * kWindow) {
      for (size_t p = PcmSplice::kMinPeriodFrames; p <= PcmSplice::kMaxPeriodFrames && p <= s && !repeats; ++p) {
        double error = 0;
        for (size_t i = 0; i < kWindow && error <= 0.02 * energy; ++i) {
          const double d = pcm[s + i] - pcm[s + i - p];
          error += d * d;
        }
        repeats = error <= 0.02 * energy;
      }
    }
    run = repeats ? run + 1 : 0;
    longest = std::max(longest, run == 0 ? 0 : (run - 1) * kHop + kWindow);
  }
  return longest / 48.0;
}

// Each sound played through a queue of the speaker's concealment (five
// chunks) that runs dry for 50 ms and then gets the late audio: what stands
// in neither holds one period on as a buzz nor clicks, and the late audio
// is joined to it.
TEST(PcmSpliceQueueTest, ARunDryRepeatsNoPeriodLongerThan20MsOnAnySound) {
  struct Case {
    const char* what;
    double (*sound)(size_t);
  };
  const Case cases[] = {{"sweep", Sweep},    {"two tones", TwoTones}, {"voice", Voice},
                        {"noise", Noise},    {"clicks", Clicks},      {"silence to loud", SilenceToLoud}};
  constexpr int kDryAt = 30, kDryTakes = 6, kTakes = 45;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PcmSpliceQueue queue(kChunkFrames, 2, 5);
    size_t next = 0;
    const auto push = [&](size_t frames) {
      std::vector<int16_t> pcm(2 * frames);
      for (size_t i = 0; i < frames; ++i)
        pcm[2 * i] = pcm[2 * i + 1] = static_cast<int16_t>(std::lround(c.sound(next + i)));
      next += frames;
      queue.Push(pcm.data(), frames);
    };
    std::vector<double> heard;
    size_t dry_from = 0, dry_to = 0;
    push(kChunkFrames);
    for (int take = 0; take < kTakes; ++take) {
      if (take < kDryAt || take >= kDryAt + kDryTakes) push(kChunkFrames);
      std::vector<int16_t> chunk(2 * kChunkFrames, 0);
      const Took took = queue.Take(chunk.data());
      if (took == Took::kConcealed && dry_from == 0) dry_from = heard.size();
      if (took == Took::kConcealed) dry_to = heard.size() + kChunkFrames;
      for (size_t i = 0; i < kChunkFrames; ++i) heard.push_back(chunk[2 * i]);
    }
    ASSERT_GT(dry_from, 0u) << "the queue never ran dry";
    double level = 0, own_step = 0;
    for (size_t n = dry_from - 4 * kChunkFrames; n < dry_from; ++n) level += heard[n] * heard[n];
    level = std::sqrt(level / (4 * kChunkFrames));
    for (size_t n = 1; n < heard.size(); ++n) own_step = std::max(own_step, std::abs(c.sound(n) - c.sound(n - 1)));
    const double repeat_ms = LongestRepeatMs(heard, dry_from, dry_to, 0.03 * level);
    EXPECT_LE(repeat_ms, 20.0);
    double step = 0;
    for (size_t n = dry_from; n < std::min(heard.size(), dry_to + kChunkFrames); ++n)
      step = std::max(step, std::abs(heard[n] - heard[n - 1]));
    EXPECT_LE(step, 1.2 * own_step + 200) << "a click where it ran dry or went on";
  }
}

}  // namespace
}  // namespace vx_utility
