// Two publishers in one process, each fed from its own thread while a
// pacer thread asks both for their QoS level: their sending threads share
// no state. A player's quality reads while the sending thread is held up
// by a slow link.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "zorvik/rtmp/tests/publisher_fixture.h"
#include "zorvik/rtmp/tests/publisher_peer.h"

namespace zorvik_rtmp_test {
namespace {

TEST(PublisherConcurrency, TwoPublishersRunSideBySide) {
  constexpr int kFrames = 48;
  ScriptedServer servers[2] = {ScriptedServer({"--media"}), ScriptedServer({"--media"})};
  zorvik::CTarnRtmp* publishers[2];
  Notices notices[2];
  for (int k = 0; k < 2; ++k) {
    publishers[k] = static_cast<zorvik::CTarnRtmp*>(CreateTarnRtmp());
    publishers[k]->SetCallbackFunc(&notices[k], &Notices::Callback);
    publishers[k]->SetVideoFormat(k ? 480 : 1280, k ? 480 : 720, 24, k ? 250 : 1500);
    publishers[k]->SetAudioFormat(48000, 2, 16, 192);
    std::string url = PeerUrl(servers[k]);
    ASSERT_TRUE(publishers[k]->StartLive(&url[0]));
  }
  std::atomic<bool> feeding{true};
  std::thread pacer([&] {
    while (feeding.load()) {
      for (zorvik::CTarnRtmp* p : publishers) {
        zorvik::EQuality_Level level;
        p->QueryQoSLevel(&level, nullptr, false);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  std::vector<std::thread> feeders;
  for (zorvik::CTarnRtmp* p : publishers) {
    feeders.emplace_back([p] {
      const auto start = std::chrono::steady_clock::now();
      int64_t a = 0;
      for (int i = 0; i < kFrames; ++i) {
        const int64_t t = i * 416667;
        std::this_thread::sleep_until(start + std::chrono::microseconds(t / 10));
        for (; a <= t; a += 213333) FeedSilence(p, a);
        FeedVideoFrame(p, i % 24 == 0, t, 2000);
      }
    });
  }
  for (std::thread& t : feeders) t.join();
  feeding = false;
  pacer.join();
  std::vector<std::thread> stoppers;
  for (zorvik::CTarnRtmp* p : publishers) stoppers.emplace_back([p] { p->StopLive(false); });
  for (std::thread& t : stoppers) t.join();
  for (int k = 0; k < 2; ++k) {
    publishers[k]->ReleaseRtmp();
    publishers[k]->ReleaseTarnRtmp();
    EXPECT_NE(servers[k].Next("CLOSED"), "<none>");
    int video = 0;
    for (const PeerMessage& m : PeerMessages(servers[k].seen()))
      if (m.type == 9 && m.head.compare(0, 4, "1700") != 0) ++video;
    // Video goes out whenever audio of a later time is queued, or the
    // QoS drop empties the queue: most pictures arrive, none twice.
    EXPECT_GE(video, 20) << k;
    EXPECT_LE(video, kFrames) << k;
    for (const Notice& n : notices[k].Take()) EXPECT_NE(n.id, 1u) << k;
  }
}

// The quality reader takes the session's sent bytes and output rate while
// the sending thread, held up by a reader that takes 400 kbit/s of a
// 1500 kbit/s stream, is inside its sends.
TEST(PublisherConcurrency, QualityIsReadWhileASlowLinkSends) {
  ScriptedServer server({"--media", "--rate", "50000"});
  zorvik::CTarnRtmp* publisher = static_cast<zorvik::CTarnRtmp*>(CreateTarnRtmp());
  Notices notices;
  publisher->SetCallbackFunc(&notices, &Notices::Callback);
  publisher->SetVideoFormat(1280, 720, 24, 1500);
  publisher->SetAudioFormat(48000, 2, 16, 192);
  std::string url = PeerUrl(server);
  ASSERT_TRUE(publisher->StartLive(&url[0]));
  notices.Take();
  std::atomic<bool> feeding{true};
  std::vector<uint32_t> levels;
  int32_t output = -1;
  std::thread player([&] {
    while (feeding.load()) {
      uint32_t delay = 0;
      const uint32_t level = publisher->GetQualityLevel(&delay);
      if (levels.empty() || levels.back() != level) levels.push_back(level);
      output = publisher->GetOutputBitrate();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  // Four seconds: past the first second, in which no level is judged, and
  // on at a level judged at every read.
  RealTimeFeed feed(publisher);
  for (int i = 0; i < 96; ++i) feed.Next();
  feeding = false;
  player.join();
  publisher->StopLive(false);
  publisher->ReleaseRtmp();
  publisher->ReleaseTarnRtmp();

  ASSERT_FALSE(levels.empty());
  EXPECT_EQ(levels.front(), 0u);
  for (uint32_t level : levels) EXPECT_LE(level, 3u);
  // The key frames are long enough to measure the link by.
  EXPECT_GT(output, 0);
  std::vector<uint32_t> notified;
  for (const Notice& n : notices.Take())
    if (n.id == 2) notified.push_back(n.value);
  EXPECT_EQ(notified, std::vector<uint32_t>(levels.begin() + 1, levels.end()));
}

}  // namespace
}  // namespace zorvik_rtmp_test
