// Delay lines and the delay confirmation rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "aurivox/AudioUtility/delay_confirmation.h"
#include "aurivox/AudioUtility/delay_estimator.h"
#include "aurivox/AudioUtility/aurivox_log.h"
#include "aurivox/AudioUtility/ec_delay_shifter.h"
#include "aurivox/AudioUtility/wave_format.h"

namespace aurivox {
namespace {

constexpr int kFrames = 480;

// Stereo block whose frames hold their stream position (both channels).
std::vector<int16_t> Block(int index) {
  std::vector<int16_t> block(2 * kFrames);
  for (int i = 0; i < kFrames; ++i) block[2 * i] = block[2 * i + 1] = static_cast<int16_t>(index * kFrames + i);
  return block;
}

int FirstFrame(const uint8_t* out) {
  int16_t v;
  std::memcpy(&v, out, 2);
  return v;
}

TEST(EcDelayShifterTest, OutputLagsByWholeBlocksBitExact) {
  EcDelayShifter shifter(1000, 2);
  EXPECT_TRUE(shifter.delays_render());
  std::vector<std::vector<int16_t>> blocks;
  for (int call = 0; call < 8; ++call) {
    blocks.push_back(Block(call));
    uint8_t* out = shifter.Run(reinterpret_cast<uint8_t*>(blocks.back().data()), kFrames);
    if (call < 3) {
      EXPECT_EQ(nullptr, out) << "call " << call;
      continue;
    }
    ASSERT_NE(nullptr, out) << "call " << call;
    EXPECT_EQ(0, std::memcmp(out, blocks[call - 3].data(), 2 * kFrames * sizeof(int16_t))) << "call " << call;
  }
  EXPECT_FALSE(EcDelayShifter(-1000, 2).delays_render());
}

TEST(EcDelayShifterTest, SetShiftSkipsDownAndPausesUp) {
  EcDelayShifter2 shifter(-1000, 2);
  EXPECT_EQ(1000, shifter.delay());
  int call = 0;
  std::vector<int16_t> block;
  auto run = [&]() {
    block = Block(call++);
    return shifter.Run(reinterpret_cast<uint8_t*>(block.data()), kFrames);
  };
  for (int i = 0; i < 5; ++i) run();
  uint8_t* out = run();
  ASSERT_NE(nullptr, out);
  EXPECT_EQ((call - 1) * kFrames - 1440, FirstFrame(out));

  // Down: 500 frames are skipped at the next call, no pause.
  EXPECT_EQ(500, shifter.set_shift(500));
  out = run();
  ASSERT_NE(nullptr, out);
  EXPECT_EQ((call - 1) * kFrames - 940, FirstFrame(out));
  int last = FirstFrame(out) + kFrames;

  // Up: the output pauses until more than 2000 frames are buffered, then
  // continues where it stopped.
  EXPECT_EQ(2000, shifter.set_shift(-2000));
  int paused = 0;
  while ((out = run()) == nullptr) ++paused;
  EXPECT_EQ(3, paused);
  EXPECT_EQ(last, FirstFrame(out));
  EXPECT_GT((call - 1) * kFrames - FirstFrame(out), 2000);
}

TEST(EcDelayShifterTest, SkipLongerThanTheBufferEmptiesIt) {
  EcDelayShifter2 shifter(2000, 2);
  int call = 0;
  std::vector<int16_t> block;
  auto run = [&]() {
    block = Block(call++);
    return shifter.Run(reinterpret_cast<uint8_t*>(block.data()), kFrames);
  };
  EXPECT_EQ(nullptr, run());
  EXPECT_EQ(nullptr, run());
  // Two shorter shifts before the next call skip 1500 + 500 frames of the
  // 960 buffered: the buffer empties.
  shifter.set_shift(500);
  shifter.set_shift(0);
  EXPECT_EQ(nullptr, run());
  EXPECT_EQ(kFrames, shifter.fill());
  const uint8_t* out = run();
  ASSERT_NE(nullptr, out);
  EXPECT_EQ(2 * kFrames, FirstFrame(out));
}

constexpr int kUnusable = 100000;

struct Outcome {
  bool has_delay;
  int delay;
  bool searching;
};

Outcome Replay(const std::vector<int>& readings, DelayConfirmation* rules = nullptr) {
  DelayConfirmation local;
  DelayConfirmation& c = rules ? *rules : local;
  for (int d : readings) {
    if (d == kUnusable) {
      c.OnUnusable();
    } else if (c.OnReading(d)) {
      c.Settle(c.candidate(), 0);
    }
  }
  return {c.has_delay(), c.delay(), c.searching()};
}

std::vector<int> Repeat(std::initializer_list<std::pair<int, int>> runs) {
  std::vector<int> v;
  for (const auto& run : runs) v.insert(v.end(), run.second, run.first);
  return v;
}

TEST(DelayConfirmationTest, Rules) {
  struct Case {
    const char* name;
    std::vector<int> readings;
    Outcome expected;
  } cases[] = {
      {"four readings of 0 confirm 0", Repeat({{0, 4}}), {true, 0, false}},
      {"three are not enough", Repeat({{50, 3}}), {false, 0, true}},
      {"readings within 20 ms count as one", {50, 60, 40, 55}, {true, 50, false}},
      {"an inconsistent reading starts over", {50, 50, 50, 80, 50, 50, 50}, {false, 0, true}},
      {"... and four more confirm", {50, 50, 50, 80, 50, 50, 50, 50}, {true, 50, false}},
      {"an unusable window starts over", {50, 50, kUnusable, 50, 50, 50}, {false, 0, true}},
      {"50 confirmed, 65 keeps tracking", Repeat({{50, 4}, {65, 4}}), {true, 50, false}},
      {"75 searches again", Repeat({{50, 4}, {75, 1}}), {true, 50, true}},
      {"... and confirms 75", Repeat({{50, 4}, {75, 4}}), {true, 75, false}},
      {"a negative reading leaves a positive delay", Repeat({{50, 4}, {-5, 1}}), {true, 50, true}},
      {"unusable while tracking keeps tracking", Repeat({{50, 4}, {75, 1}, {kUnusable, 1}}), {true, 50, false}},
      {"-100 is confirmed", Repeat({{-100, 4}}), {true, -100, false}},
      {"negative tracked: -90 keeps tracking", Repeat({{-100, 4}, {-90, 1}}), {true, -100, false}},
      {"negative tracked: -110 searches", Repeat({{-100, 4}, {-110, 1}}), {true, -100, true}},
      {"negative tracked: -70 searches", Repeat({{-100, 4}, {-70, 1}}), {true, -100, true}},
      {"-300 once is held, not confirmed", Repeat({{-300, 4}}), {false, 0, false}},
      {"-300 three times is still held", Repeat({{-300, 12}}), {false, 0, false}},
      {"-300 four times is confirmed", Repeat({{-300, 16}}), {true, -300, false}},
      {"four within 32 ms confirm the first", Repeat({{-300, 4}, {-330, 4}, {-310, 4}, {-290, 4}}), {true, -300, false}},
      {"one farther than 32 ms starts the hold over", Repeat({{-300, 12}, {-400, 4}}), {false, 0, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome got = Replay(c.readings);
    EXPECT_EQ(c.expected.has_delay, got.has_delay);
    EXPECT_EQ(c.expected.delay, got.delay);
    EXPECT_EQ(c.expected.searching, got.searching);
  }
  DelayConfirmation held;
  Replay(Repeat({{-300, 12}, {-400, 4}}), &held);
  EXPECT_EQ(-400, held.large_negative_candidate());
  EXPECT_EQ(1, held.large_negative_count());
}

TEST(DelayEstimatorTest, LevelChangeCounts) {
  // 10 ms frames at 8000 Hz: silence, -20 dB, silence, -60 dB, -80 dB, -20 dB.
  const float amplitudes[] = {0.0f, 0.1f, 0.0f, 0.001f, 0.0001f, 0.1f};
  std::vector<float> samples;
  for (float a : amplitudes)
    for (int i = 0; i < 80; ++i) samples.push_back(i % 2 ? a : -a);
  float level = 0.0f;
  const std::vector<int> counts =
      DelayEstimator::calculate_massive_volume_change_count(samples.data(), 480, 8000, 10.0f, {-50.0f, -70.0f}, level);
  // At -50: on (-20), off (-20), -80 to -20. At -70 also: on (-60), -60 to -80.
  EXPECT_EQ((std::vector<int>{3, 5}), counts);
  EXPECT_NEAR(10 * std::log10((0.01 * 2 + 1e-6 + 1e-8) / 6), level, 0.01);
  float silent = 0.0f;
  const std::vector<float> zeros(800, 0.0f);
  EXPECT_EQ((std::vector<int>{0}),
            DelayEstimator::calculate_massive_volume_change_count(zeros.data(), 800, 8000, 10.0f, {-50.0f}, silent));
  EXPECT_EQ(-120.0f, silent);
}

}  // namespace
}  // namespace aurivox

namespace aurivox {
namespace {

std::vector<std::string> g_lines;
void KeepLine(const char* text, unsigned length) { g_lines.emplace_back(text, length); }

TEST(DelayEstimatorTest, QueuesAreCappedAndTheOldestSamplesGo) {
  WAVEFORMATEXTENSIBLE format{};
  FillWaveFormatExt(&format, kWaveFormatPcm, 2, 8000, 16);
  DelayEstimator estimator(format, nullptr, true);
  const int cap = DelayEstimator::kMaxQueuedWindows * estimator.window();
  std::vector<int16_t> block(2 * 80);
  g_lines.clear();
  gp_zorvik_log = &KeepLine;
  for (int i = 0; i < cap / 80 + 250; ++i) {
    for (int f = 0; f < 80; ++f) block[2 * f] = block[2 * f + 1] = static_cast<int16_t>(i);
    estimator.put_sample(block.data(), block.data(), 80);
  }
  gp_zorvik_log = nullptr;
  EXPECT_EQ(cap, estimator.queued());
  ASSERT_EQ(1u, g_lines.size());
  EXPECT_NE(std::string::npos, g_lines[0].find("dropping the oldest samples"));
  EXPECT_FALSE(estimator.running());
}

}  // namespace
}  // namespace aurivox
