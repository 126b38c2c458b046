// The speaker keep-alive players against a renderer double that keeps what
// they feed.
#include "zorvik/capture/duetto.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "zorvik/foundation/tests/log_test_support.h"
#include "zorvik/playback/tests/wishow_double.h"

namespace zorvik {
namespace {

using testing_support::LineSink;

struct Fed {
  unsigned stream;
  std::vector<uint8_t> data;
  long long pts;
};

class RecordingRenderer final : public zorvik_playback_test::WiShowDouble {
 public:
  bool StartStreaming() override { return true; }
  int FlushData(long long) override { return 0; }
  bool StopStreaming() override {
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_stops;
    return true;
  }
  void CloseWiShow() override {
    std::lock_guard<std::mutex> lock(m_lock);
    m_closed = true;
  }
  long long GetDemuxPosition() override { return 0; }
  long long GetPlayingPosition() override { return 0; }
  bool FeedVideoData(unsigned char*, unsigned int, long long) override { return false; }
  bool FeedAudioData(unsigned char*, unsigned int, long long) override {
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_adtsFeeds;
    return false;
  }
  bool FeedAudioData(unsigned int stream, unsigned char* data, unsigned int size, long long pts) override {
    std::lock_guard<std::mutex> lock(m_lock);
    m_fed.push_back(Fed{stream, std::vector<uint8_t>(data, data + size), pts});
    m_changed.notify_all();
    return true;
  }
  bool GetDShowEvent(long*) override { return true; }
  bool SeekToPosition(long long) override { return true; }

  // Waits (at most 30 s) until at least n blocks were fed.
  bool WaitForBlocks(size_t n) {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_fed.size() >= n; });
  }
  std::vector<Fed> fed() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_fed;
  }
  bool closed() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_closed && m_stops > 0;
  }
  int adtsFeeds() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_adtsFeeds;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<Fed> m_fed;
  int m_stops = 0;
  bool m_closed = false;
  int m_adtsFeeds = 0;
};

// Hands out one double and remembers the descriptor it was asked for.
struct Factory {
  RecordingRenderer renderer;
  SAudioDescriptor asked{};
  int calls = 0;
  DuettoRendererFactory get() {
    return [this](const SAudioDescriptor& descriptor) -> IWiShow* {
      asked = descriptor;
      ++calls;
      return &renderer;
    };
  }
};

class DuettoTest : public ::testing::Test {
 protected:
  void SetUp() override { SetLogSink(&m_sink); }
  void TearDown() override { SetLogSink(nullptr); }
  // Waits (at most 30 s) for a log line.
  bool WaitForLine(const std::string& text) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (m_sink.Count(text) == 0) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  LineSink m_sink;
};

int16_t SampleAt(const std::vector<uint8_t>& block, size_t frame, int channel) {
  int16_t value;
  memcpy(&value, &block[frame * 4 + static_cast<size_t>(channel) * 2], 2);
  return value;
}

TEST_F(DuettoTest, TwoTonesAreSixtyFourStereoBlocksOfTheSignal) {
  Factory factory;
  {
    CDuetto2 player(nullptr, factory.get());
    EXPECT_EQ(factory.asked.channels, 1u);
    EXPECT_EQ(factory.asked.format, kAudioFormatPcm);
    ASSERT_TRUE(player.StartDuetto());
    ASSERT_TRUE(factory.renderer.WaitForBlocks(64));
    // The worker ends after its last block; destruction stops nothing more.
  }
  const std::vector<Fed> fed = factory.renderer.fed();
  ASSERT_EQ(fed.size(), 64u);
  EXPECT_EQ(factory.renderer.adtsFeeds(), 0);
  EXPECT_TRUE(factory.renderer.closed());
  int peak = 0;
  for (size_t k = 0; k < fed.size(); ++k) {
    ASSERT_EQ(fed[k].stream, 0u);
    ASSERT_EQ(fed[k].data.size(), 1920u) << k;
    EXPECT_EQ(fed[k].pts, 100000 + static_cast<long long>(k) * 100000);
    bool silent = true;
    for (size_t i = 0; i < 480; ++i) {
      const int16_t left = SampleAt(fed[k].data, i, 0);
      ASSERT_EQ(left, SampleAt(fed[k].data, i, 1));
      silent = silent && left == 0;
      peak = std::max(peak, std::abs(static_cast<int>(left)));
    }
    // Block 54 (from 25920) falls in the gap between the tones.
    EXPECT_EQ(silent, k < 46 || k == 54) << "block " << k;
  }
  EXPECT_EQ(SampleAt(fed[46].data, 0, 0), 0);
  EXPECT_LE(peak, 16384);
  EXPECT_GT(peak, 16000);
}

TEST_F(DuettoTest, SignalBlocksFollowTheTonesAndTheGapBetweenThem) {
  std::vector<int16_t> signal;
  int position = 0, phase1 = 0, phase2 = 0;
  while (position <= CDuetto2::kLastPosition) {
    int16_t block[CDuetto2::kBlockSamples];
    CDuetto2::FillSignalBlock(block, &position, &phase1, &phase2);
    signal.insert(signal.end(), block, block + CDuetto2::kBlockSamples);
  }
  ASSERT_EQ(signal.size(), 64u * 480u);
  // Zero crossings of each burst give its frequency: 510 Hz over 80 ms,
  // then silence to sample 26560, then 770 Hz to 30380.
  auto crossings = [&](size_t from, size_t to) {
    int n = 0;
    for (size_t i = from + 1; i < to; ++i) n += (signal[i - 1] < 0) != (signal[i] < 0);
    return n;
  };
  EXPECT_NEAR(crossings(22081, 25920) / 2.0 / 0.08, 510.0, 15.0);
  EXPECT_NEAR(crossings(26562, 30380) / 2.0 / (3819.0 / 48000.0), 770.0, 15.0);
  for (size_t i = 25921; i <= 26560; ++i) ASSERT_EQ(signal[i], 0) << i;
  for (size_t i = 30381; i < signal.size(); ++i) ASSERT_EQ(signal[i], 0) << i;
  EXPECT_EQ(phase1, 25920 - 22080 + 1);
  EXPECT_EQ(phase2, 30380 - 26561 + 1);
}

TEST_F(DuettoTest, SilenceForOneSecondIsAboutOneHundredBlocksThenQuiet) {
  Factory factory;
  CDuetto player(1000, factory.get());
  ASSERT_TRUE(player.StartDuetto());
  EXPECT_EQ(factory.asked.channels, 2u);
  ASSERT_TRUE(WaitForLine("[CDuetto] time to be quiet... "));
  const std::vector<Fed> fed = factory.renderer.fed();
  // 10-ms pauses after each block: a loaded machine feeds fewer, never more.
  EXPECT_LE(fed.size(), 102u);
  EXPECT_GE(fed.size(), 20u);
  for (const Fed& block : fed) {
    ASSERT_EQ(block.data, std::vector<uint8_t>(1920, 0));
    ASSERT_EQ(block.stream, 0u);
  }
  EXPECT_EQ(m_sink.Count("[CDuetto] time to be quiet... "), 1);
}

TEST_F(DuettoTest, SilenceWithoutEndPlaysUntilDestroyed) {
  Factory factory;
  {
    CDuetto player(CDuetto::kPlayForever, factory.get());
    ASSERT_TRUE(player.StartDuetto());
    ASSERT_TRUE(factory.renderer.WaitForBlocks(150));
  }
  const size_t fed = factory.renderer.fed().size();
  EXPECT_TRUE(factory.renderer.closed());
  EXPECT_EQ(m_sink.Count("time to be quiet"), 0);
  EXPECT_EQ(factory.renderer.fed().size(), fed);
}

TEST_F(DuettoTest, NoRendererMeansNoPlaying) {
  DuettoRendererFactory none = [](const SAudioDescriptor&) -> IWiShow* { return nullptr; };
  CDuetto silence(1000, none);
  EXPECT_FALSE(silence.StartDuetto());
  EXPECT_EQ(m_sink.Count("[CDuetto] Warning! cannot create WiShow for Duetto"), 1);
  CDuetto2 tones(nullptr, none);
  EXPECT_FALSE(tones.StartDuetto());
  EXPECT_EQ(InitAvMmThreadSetting(), 0);
}

}  // namespace
}  // namespace zorvik
