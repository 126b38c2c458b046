// The hub's threads meet here: encoder output, the audio workers, pushes
// and publishers.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zorvik/capture/aven.h"
#include "zorvik/capture/tests/hub_test_support.h"

namespace zorvik {
namespace {

using testing_support::FrameFactory;
using testing_support::LineSink;
using testing_support::RecordingPublisher;
using testing_support::SineSource;
using testing_support::SineSourceFactory;

struct Units {
  std::mutex lock;
  std::vector<std::pair<ECodecType, uint32_t>> units;
  int Count(ECodecType codec) {
    std::lock_guard<std::mutex> guard(lock);
    int n = 0;
    for (const auto& u : units) n += u.first == codec;
    return n;
  }
  std::vector<uint32_t> Sizes(ECodecType codec) {
    std::lock_guard<std::mutex> guard(lock);
    std::vector<uint32_t> sizes;
    for (const auto& u : units) {
      if (u.first == codec) sizes.push_back(u.second);
    }
    return sizes;
  }
};

int OnStream(void* context, ECodecType codec, unsigned char*, unsigned size, long long) {
  auto* units = static_cast<Units*>(context);
  std::lock_guard<std::mutex> guard(units->lock);
  units->units.emplace_back(codec, size);
  return 0;
}

std::vector<uint32_t> SizesOf(const std::vector<RecordingPublisher::Unit>& units) {
  std::vector<uint32_t> sizes;
  for (const auto& u : units) sizes.push_back(u.size);
  return sizes;
}

class AvenConcurrencyTest : public ::testing::Test {
 protected:
  void SetUp() override { SetLogSink(&m_sink); }
  void TearDown() override {
    if (m_hub) m_hub->ReleaseAven();
    SetLogSink(nullptr);
  }
  // Pushes frames until done() holds; the bound is generous and counted in
  // frames, the short pause only lets the encoder's output catch up.
  bool PushUntil(const std::function<bool()>& done, bool low) {
    for (int i = 0; i < 4000; ++i) {
      if (done()) return true;
      m_hub->PushMFSample(0, m_frames.Make(320, 180, m_nFrame), nullptr);
      if (low) m_hub->PushMFSample(1, m_frames.Make(160, 160, m_nFrame), nullptr);
      ++m_nFrame;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  }
  // Waits for an event of the hub's threads; the bound only ends a hung run.
  static bool WaitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // The hub goes before what its callbacks reach: releasing it waits for
  // the units the encoders' threads are still delivering.
  void ReleaseHub() {
    if (m_hub) m_hub->ReleaseAven();
    m_hub = nullptr;
  }
  void PushMain() {
    m_hub->PushMFSample(0, m_frames.Make(320, 180, m_nFrame), nullptr);
    ++m_nFrame;
  }
  int Count(const std::string& text) {
    int n = 0;
    for (const std::string& line : m_sink.Lines()) n += line.find(text) != std::string::npos;
    return n;
  }
  LineSink m_sink;
  FrameFactory m_frames{8192};
  int m_nFrame = 0;
  IAven* m_hub = nullptr;
};

TEST_F(AvenConcurrencyTest, DualModeFeedsEachPublisherItsOwnStream) {
  m_hub = CreateAven(320, 180, 300);
  m_hub->SetDualEncodeMode(true, 160, 160, 100);
  RecordingPublisher main, low;
  m_hub->SetTarnRtmp(&main, &low);
  EXPECT_EQ(1, main.NoAudioCalls());
  EXPECT_EQ(1, low.NoAudioCalls());
  Units units;
  m_hub->SetAvenStreamCallback(OnStream, &units);
  ASSERT_TRUE(m_hub->StartAven(ECodecType_AAC));
  ASSERT_TRUE(PushUntil([&] { return units.Count(ECodecType_H264Main) >= 5 && units.Count(ECodecType_H264Low) >= 5; },
                        true));
  m_hub->StopAven();
  ReleaseHub();
  EXPECT_EQ(units.Sizes(ECodecType_H264Low), SizesOf(low.Video()));
  EXPECT_EQ(units.Sizes(ECodecType_H264Main), SizesOf(main.Video()));
}

TEST_F(AvenConcurrencyTest, AudioLeadKeepsVideoBehindAudioAlreadySent) {
  const std::string kQueueFull = "[VideoFrameQueue] Warning! in video queue is full, reset queue";
  SineSourceFactory sources(SineSource::kHeld);
  m_hub = CreateAven(320, 180, 300);
  wchar_t mic[] = L"mic";
  ASSERT_TRUE(m_hub->SetMicrophone(mic));
  RecordingPublisher main;
  m_hub->SetTarnRtmp(&main, nullptr);
  m_hub->EnableAudioPTSLead(true);
  Units units;
  m_hub->SetAvenStreamCallback(OnStream, &units);
  ASSERT_TRUE(m_hub->StartAven(ECodecType_AAC));
  // No audio yet: frames wait, and the third empties the queue. Each frame
  // is encoded before the next is pushed, so the count is exact.
  int pushed = 0;
  while (pushed < 3) {
    PushMain();
    ++pushed;
    ASSERT_TRUE(WaitUntil([&] { return units.Count(ECodecType_H264Main) >= pushed; }));
  }
  ASSERT_TRUE(WaitUntil([&] { return Count(kQueueFull) == 1; }));
  EXPECT_TRUE(main.Video().empty());
  sources.Latest()->StartNow();
  // A frame waits until audio has passed it, whatever the audio encoder's
  // pace; the next is pushed once it is out, so the two-frame queue never
  // overflows again and every frame after the two dropped ones arrives.
  while (main.Video().size() < 10) {
    PushMain();
    ++pushed;
    ASSERT_TRUE(WaitUntil([&] { return main.Video().size() >= static_cast<size_t>(pushed - 2); })) << pushed;
  }
  ASSERT_TRUE(WaitUntil([&] { return main.Audio().size() >= 10; }));
  m_hub->StopAven();
  ReleaseHub();
  EXPECT_EQ(1, Count(kQueueFull));
  EXPECT_EQ(static_cast<size_t>(pushed - 2), main.Video().size());
  EXPECT_EQ(0, main.VideoAhead());
  const auto video = main.Video();
  for (size_t i = 1; i < video.size(); ++i) EXPECT_GT(video[i].pts, video[i - 1].pts);
}

TEST_F(AvenConcurrencyTest, EveryPushedBufferIsReleasedOnce) {
  constexpr int kPushes = 1000;
  FrameFactory frames(kPushes);
  SineSourceFactory sources;
  m_hub = CreateAven(160, 96, 200);
  int n = 0;
  auto push = [&](int index, int count) {
    for (int i = 0; i < count; ++i, ++n) m_hub->PushMFSample(index, frames.Make(160, 96, n), nullptr);
  };
  push(0, 100);  // created
  wchar_t mic[] = L"mic";
  ASSERT_TRUE(m_hub->SetMicrophone(mic));
  m_hub->SetDualEncodeMode(true, 96, 96, 100);
  ASSERT_TRUE(m_hub->StartAven(ECodecType_AAC));
  std::thread other([&] {
    for (int i = 0; i < 200; ++i) m_hub->PushMFSample(1, frames.Make(160, 96, 800 + i), nullptr);
  });
  push(0, 200);
  push(2, 50);
  push(-1, 50);
  other.join();
  m_hub->StopAven();
  push(0, 100);  // stopped
  ASSERT_TRUE(m_hub->StartAven(ECodecType_AAC));
  push(1, 100);  // dual mode ended with the stop
  push(0, 200);
  m_hub->ReleaseAven();
  m_hub = nullptr;
  ASSERT_EQ(kPushes, n + 200);
  for (int i = 0; i < kPushes; ++i) ASSERT_EQ(1, frames.Releases(i)) << i;
}

}  // namespace
}  // namespace zorvik
