// Create, feed, pull and close, over and over, with a presenter thread
// pulling all the while and keeping its own reference past the close; and
// a close that meets a picture callback in flight.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "zorvik/playback/avf_player.h"
#include "zorvik/playback/tests/wishow_test_media.h"

namespace zorvik {
namespace testing {
namespace {

struct Count {
  std::mutex mutex;
  std::condition_variable changed;
  int pictures = 0;
  static void OnPicture(void* context, unsigned, void*, unsigned, unsigned char*, long long) {
    auto* self = static_cast<Count*>(context);
    std::lock_guard<std::mutex> lock(self->mutex);
    ++self->pictures;
    self->changed.notify_all();
  }
  bool WaitFor(int n) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(120), [&] { return pictures >= n; });
  }
};

TEST(WiShowConcurrencyTest, TwentyCyclesOfCreateFeedPullClose) {
  UseNoSoundServer();
  std::vector<AccessUnit> units = MakeH264(96, 64, 24);
  ASSERT_EQ(24u, units.size()) << "ffmpeg with libx264 is needed";
  std::vector<uint8_t> silence = MakeAdts(0xF9, 0x4C, 0x80, 7 + 6, 6);
  for (int cycle = 0; cycle < 20; ++cycle) {
    SCOPED_TRACE(cycle);
    Count count;
    const bool decoderMode = cycle % 4 == 3;
    AVFPlayer* player = AVFPlayer::Create(0, decoderMode ? kVideoFormatDecoderMode : kVideoFormatH264, nullptr,
                                          &Count::OnPicture, &count, false, false);
    ASSERT_NE(nullptr, player);
    IVideoSource* source = player->getVideoSource();
    source->retain();
    std::atomic<bool> stop{false};
    std::thread presenter([&] {
      while (!stop) {
        _VIDEO_FRAME frame;
        if (source->hasNewSample(source->getTime() + 1e9) && source->getSample(&frame)) source->delSample(&frame);
        std::this_thread::yield();
      }
    });
    player->StartStreaming();
    for (size_t i = 0; i < units.size(); ++i) {
      player->FeedVideoData(units[i].bytes.data(), static_cast<unsigned>(units[i].bytes.size()),
                            static_cast<long long>(i) * kFramePeriod);
      if (!decoderMode) player->FeedAudioData(silence.data(), static_cast<unsigned>(silence.size()), 0);
      if (i == 8) {
        player->Pause();
        player->Run();
      }
    }
    if (decoderMode) player->FlushData(0);
    ASSERT_TRUE(count.WaitFor(24));
    player->SeekToPosition(0);
    player->StopStreaming();
    player->CloseWiShow();
    stop = true;
    presenter.join();
    EXPECT_EQ(0, source->release());
  }
}

// The first picture's callback is still running when the creator closes
// the player, while a renderer keeps its own reference to the source.
struct HeldCallback {
  std::mutex mutex;
  std::condition_variable changed;
  int calls = 0;
  bool closing = false;
  bool returned = false;
  static void OnPicture(void* context, unsigned, void*, unsigned, unsigned char*, long long) {
    auto* self = static_cast<HeldCallback*>(context);
    std::unique_lock<std::mutex> lock(self->mutex);
    if (++self->calls > 1) return;
    self->changed.notify_all();
    self->changed.wait_for(lock, std::chrono::seconds(60), [&] { return self->closing; });
    lock.unlock();
    // Time for a close that does not wait to come back first.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    lock.lock();
    self->returned = true;
  }
};

// The close waits for the callback in flight and takes back the reference
// that callback held; no later picture reaches the creator's context.
TEST(WiShowConcurrencyTest, CloseWaitsForTheCallbackInFlight) {
  UseNoSoundServer();
  std::vector<AccessUnit> units = MakeH264(96, 64, 24);
  ASSERT_EQ(24u, units.size()) << "ffmpeg with libx264 is needed";
  HeldCallback held;
  AVFPlayer* player =
      AVFPlayer::Create(0, kVideoFormatH264, nullptr, &HeldCallback::OnPicture, &held, false, false);
  ASSERT_NE(nullptr, player);
  IVideoSource* source = player->getVideoSource();
  source->retain();
  player->StartStreaming();
  for (size_t i = 0; i < units.size(); ++i) {
    player->FeedVideoData(units[i].bytes.data(), static_cast<unsigned>(units[i].bytes.size()),
                          static_cast<long long>(i) * kFramePeriod);
  }
  {
    std::unique_lock<std::mutex> lock(held.mutex);
    ASSERT_TRUE(held.changed.wait_for(lock, std::chrono::seconds(60), [&] { return held.calls > 0; }));
    held.closing = true;
    held.changed.notify_all();
  }
  player->CloseWiShow();
  int calls = 0;
  {
    std::lock_guard<std::mutex> lock(held.mutex);
    EXPECT_TRUE(held.returned) << "the close came back while the callback ran";
    calls = held.calls;
  }
  EXPECT_EQ(2, source->retain()) << "a reference besides the renderer's outlived the close";
  source->release();
  // Pictures still queued get time to reach the callback, which they must not.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  {
    std::lock_guard<std::mutex> lock(held.mutex);
    EXPECT_EQ(calls, held.calls);
  }
  EXPECT_EQ(0, source->release());
}

}  // namespace
}  // namespace testing
}  // namespace zorvik
