// The live publisher against the scripted Python server: message order,
// silence for missing audio, excessive video, keep-alive, the masked URL in
// the log, a slow reader and the speed test.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "zorvik/foundation/tests/log_test_support.h"
#include "zorvik/rtmp/tests/publisher_fixture.h"
#include "zorvik/rtmp/tests/publisher_peer.h"
#include "zorvik/rtmp/tests/stalling_relay.h"

namespace zorvik_rtmp_test {
namespace {

// Runs `call` on a thread of its own; false when it has not returned within
// the hang guard, after which `release` frees whatever holds it.
bool ReturnsWithinGuard(const std::function<void()>& call, const std::function<void()>& release) {
  std::future<void> done = std::async(std::launch::async, call);
  const bool inTime = done.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  if (!inTime) release();
  done.wait();
  return inTime;
}

class PublisherPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    publisher_ = static_cast<zorvik::CTarnRtmp*>(CreateTarnRtmp());
    publisher_->SetCallbackFunc(&notices_, &Notices::Callback);
    publisher_->SetVideoFormat(640, 480, 24, 1500);
    publisher_->SetAudioFormat(48000, 2, 16, 192);
  }
  void TearDown() override {
    publisher_->ReleaseRtmp();
    publisher_->ReleaseTarnRtmp();
  }
  // Waits (bounded) until the video queue holds at most `frames`.
  void DrainVideo(uint32_t frames = 0) {
    for (int i = 0; i < 1000 && publisher_->VideoBufferForTest()->GetFrameCount() > frames; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Stops, lets the server see the close, and returns its messages.
  std::vector<PeerMessage> Finish(ScriptedServer& server) {
    publisher_->StopLive(false);
    EXPECT_NE(server.Next("CLOSED"), "<none>");
    return PeerMessages(server.seen());
  }

  // Publishes through `relay` for a second, then the relay stops reading.
  void PublishThenStall(StallingRelay* relay, RealTimeFeed* feed) {
    ASSERT_NE(relay->port(), 0);
    std::string url = "rtmp://127.0.0.1:" + std::to_string(relay->port()) + "/live/stream";
    ASSERT_TRUE(publisher_->StartLive(&url[0]));
    while (feed->Elapsed() < 1) feed->Next();
    relay->Stall();
  }

  Notices notices_;
  zorvik::CTarnRtmp* publisher_ = nullptr;
};

TEST_F(PublisherPeerTest, VideoFirstOnEqualTimesKeepAliveAndNoSecretInTheLog) {
  ScriptedServer server({"--media"});
  zorvik::testing_support::LineSink sink;
  SetLogSink(&sink);
  std::string url = PeerUrl(server, "live/secretkey?pw=s3cr3t");
  ASSERT_TRUE(publisher_->StartLive(&url[0]));
  ASSERT_TRUE(FeedVideoFrame(publisher_, true, 0));
  ASSERT_TRUE(FeedSilence(publisher_, 0));
  ASSERT_TRUE(FeedSilence(publisher_, kAudioFrame));
  ASSERT_TRUE(FeedVideoFrame(publisher_, false, kFrame));
  ASSERT_TRUE(FeedSilence(publisher_, 2 * kAudioFrame));
  // Idle for more than a second: a keep-alive (user control event 8).
  EXPECT_EQ(server.Next("CTRL"), "8 0");
  const std::vector<PeerMessage> m = Finish(server);
  SetLogSink(nullptr);

  ASSERT_GE(m.size(), 7u) << server.seen();
  EXPECT_EQ(m[0].type, 1);
  EXPECT_EQ(m[0].head, "00000550");  // chunk size 1360 before any media
  EXPECT_EQ(m[1].type, 18);
  EXPECT_TRUE(m[2].Media(8, "af00")) << m[2].head;
  EXPECT_TRUE(m[3].Media(9, "1700")) << m[3].head;
  EXPECT_TRUE(m[4].Media(9, "1701")) << m[4].head;
  EXPECT_EQ(m[4].ts, 0u);
  EXPECT_TRUE(m[5].Media(8, "af01")) << m[5].head;
  EXPECT_EQ(m[5].ts, 0u);

  bool masked = false;
  for (const std::string& line : sink.Lines()) {
    EXPECT_EQ(line.find("secretkey"), std::string::npos) << line;
    EXPECT_EQ(line.find("s3cr3t"), std::string::npos) << line;
    masked |= line.find("/live/***") != std::string::npos;
  }
  EXPECT_TRUE(masked);
}

TEST_F(PublisherPeerTest, MissingAudioStartsSilenceOneMillisecondBeforeTheVideo) {
  ScriptedServer server({"--media"});
  std::string url = PeerUrl(server);
  ASSERT_TRUE(publisher_->StartLive(&url[0]));
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(FeedVideoFrame(publisher_, i % 24 == 0, 10000000 + i * kFrame)) << i;
  DrainVideo(20);
  const std::vector<PeerMessage> m = Finish(server);
  int firstAudio = -1, firstVideo = -1, silent = 0;
  for (size_t i = 0; i < m.size(); ++i) {
    if (m[i].Media(8, "af01")) {
      if (firstAudio < 0) firstAudio = static_cast<int>(i);
      ++silent;
    }
    if (m[i].Media(9, "1701") && firstVideo < 0) firstVideo = static_cast<int>(i);
  }
  ASSERT_GE(firstAudio, 0) << server.seen();
  ASSERT_GE(firstVideo, 0) << server.seen();
  EXPECT_EQ(m[firstAudio].ts, 999u);
  EXPECT_EQ(m[firstVideo].ts, 1000u);
  EXPECT_LT(firstAudio, firstVideo);
  // Silence keeps pace with the pictures sent (about two frames each).
  EXPECT_GE(silent, 70);
}

TEST_F(PublisherPeerTest, AudioStoppingDropsVideoUntilTheNextIdr) {
  ScriptedServer server({"--media"});
  std::string url = PeerUrl(server);
  ASSERT_TRUE(publisher_->StartLive(&url[0]));
  int64_t a = 0;
  auto feed = [&](int from, int to, bool audio) {
    for (int i = from; i < to; ++i) {
      const int64_t t = i * kFrame;
      while (audio && a <= t) {
        FeedSilence(publisher_, a);
        a += kAudioFrame;
      }
      FeedVideoFrame(publisher_, i % 24 == 0, t);
    }
  };
  feed(0, 48, true);
  DrainVideo(1);  // the last picture waits for audio
  feed(48, 108, false);  // no audio from 2 s to 4.5 s: the queue is dropped
  DrainVideo();
  a = 108 * kFrame;
  feed(108, 144, true);
  DrainVideo(1);
  const std::vector<PeerMessage> m = Finish(server);
  std::vector<const PeerMessage*> video;
  for (const PeerMessage& each : m)
    if (each.Media(9, "1701") || each.Media(9, "2701")) video.push_back(&each);
  ASSERT_GE(video.size(), 60u) << server.seen();
  EXPECT_EQ(video[0]->head.substr(0, 2), "17");
  int gaps = 0;
  for (size_t i = 1; i < video.size(); ++i) {
    if (video[i]->ts - video[i - 1]->ts <= 60) continue;
    ++gaps;
    EXPECT_EQ(video[i]->head.substr(0, 2), "17") << "after a gap at " << video[i]->ts;
  }
  EXPECT_GE(gaps, 1);
}

// The send buffer the kernel keeps for the socket connected to |port| on
// loopback, or -1 when no such socket is open in this process.
int SendBufferOfSocketTo(int port) {
  for (int fd = 0; fd < 1024; ++fd) {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0 || peer.sin_family != AF_INET) continue;
    if (ntohs(peer.sin_port) != port) continue;
    int size = 0;
    len = sizeof size;
    if (getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, &len) == 0) return size;
  }
  return -1;
}

TEST_F(PublisherPeerTest, TheSocketKeepsA64KiBSendBuffer) {
  // What the kernel keeps, not what was asked: a larger buffer hides a slow
  // link from the quality for seconds more.
  ScriptedServer server({"--media"});
  std::string url = PeerUrl(server);
  ASSERT_TRUE(publisher_->StartLive(&url[0]));
  EXPECT_EQ(SendBufferOfSocketTo(server.port()), 65536);
  Finish(server);
}

TEST_F(PublisherPeerTest, SlowReaderBringsQualityThrough15ToStuck) {
  ScriptedServer server({"--media", "--rate", "100000"});
  std::string url = PeerUrl(server);
  publisher_->SetVideoFormat(1280, 720, 24, 1500);
  // The publisher's own socket: the slow reader must show through whatever
  // send buffer the publisher keeps.
  ASSERT_TRUE(publisher_->StartLive(&url[0]));
  notices_.Take();
  RealTimeFeed feed(publisher_);
  double leftTop = -1;  // seconds until the level first left "30"
  std::vector<uint32_t> levels;
  int32_t outputAtFirstChange = -1;  // kbit/s the link took when the level first moved
  uint32_t delay = 0;
  // Ten seconds of feeding reach Stuck; a loaded machine gets twice that.
  for (int i = 0; i < 480 && (levels.empty() || levels.back() != 3); ++i) {
    feed.Next();
    if (i % 2 == 0) {
      const uint32_t level = publisher_->GetQualityLevel(&delay);
      if (levels.empty() || levels.back() != level) levels.push_back(level);
      if (level != 0 && leftTop < 0) {
        leftTop = feed.Elapsed();
        outputAtFirstChange = publisher_->GetOutputBitrate();
      }
    }
  }
  const double seconds = feed.Elapsed();
  // From good through "15" to Stuck, maybe by way of Busy (when a send finds
  // room in the socket's buffer, the output reads fast) and back to "15" (the
  // small audio ring stays below 2 %); how long each step takes depends on
  // the machine, so the steps are checked, not the seconds.
  ASSERT_FALSE(levels.empty());
  EXPECT_EQ(levels.front(), 0u);
  // 800 kbit/s under a 1500 kbit/s stream: the backlog passes the threshold
  // within seconds (a bound for a broken measurement, not a speed goal).
  EXPECT_GE(leftTop, 0.0);
  EXPECT_LT(leftTop, 15.0);
  EXPECT_EQ(levels.back(), 3u) << "levels seen: " << levels.size();
  const std::set<std::pair<uint32_t, uint32_t>> steps = {{0, 1}, {0, 3}, {1, 2}, {1, 3}, {2, 1}, {2, 3}};
  for (size_t i = 1; i < levels.size(); ++i)
    EXPECT_EQ(steps.count({levels[i - 1], levels[i]}), 1u) << levels[i - 1] << " -> " << levels[i];
  ASSERT_GE(levels.size(), 2u);
  // The first look comes a second in, with about 1500 - R kbit of backlog
  // for a link taking R: above R * 192 bytes (straight to Stuck) only when
  // R < 592, which the reader's 800 gives only when a loaded machine starves
  // it. The rate read here is not the one the publisher judged by (it reads
  // its own a moment apart), so it is printed below as a figure; the step
  // itself is checked above.
  EXPECT_EQ(delay, 2000u);
  std::vector<uint32_t> notified;
  for (const Notice& n : notices_.Take())
    if (n.id == 2) notified.push_back(n.value);
  // Every change is told, in order.
  EXPECT_EQ(notified, std::vector<uint32_t>(levels.begin() + 1, levels.end()));
  printf("left \"30\" after %.2f s (link %d kbit/s), Stuck after %.2f s\n", leftTop, outputAtFirstChange, seconds);
  Finish(server);
}

// A server that stops reading while the stream goes on: the link takes
// nothing, so the publisher reports it lost (send failed, the socket's
// time-out error) and a stop returns (bounds are hang guards only).
TEST_F(PublisherPeerTest, LinkThatTakesNothingIsReportedAsLost) {
  ScriptedServer server({"--media"});
  StallingRelay relay(server.port());
  RealTimeFeed feed(publisher_);
  ASSERT_NO_FATAL_FAILURE(PublishThenStall(&relay, &feed));
  std::vector<Notice> lost;
  while (lost.empty() && feed.Elapsed() < 61) {
    feed.Next();
    for (const Notice& n : notices_.Take())
      if (n.id == 1) lost.push_back(n);
  }
  ASSERT_FALSE(lost.empty()) << "no disconnect while the link took nothing";
  printf("lost link reported %.1f s after the stall\n", feed.Elapsed() - 1);
  EXPECT_EQ(lost[0].code, 10u);
  EXPECT_EQ(lost[0].value, static_cast<uint32_t>(EAGAIN));
  EXPECT_TRUE(ReturnsWithinGuard([&] { publisher_->StopLive(false); }, [&] { relay.Cut(); }));
}

TEST_F(PublisherPeerTest, StopLiveEndsASendBlockedOnALinkThatTakesNothing) {
  ScriptedServer server({"--media"});
  StallingRelay relay(server.port());
  RealTimeFeed feed(publisher_);
  ASSERT_NO_FATAL_FAILURE(PublishThenStall(&relay, &feed));
  // A second of video piled up: the sending thread is held in a send.
  while (publisher_->VideoBufferForTest()->GetFrameCount() < 24 && feed.Elapsed() < 61) feed.Next();
  ASSERT_GE(publisher_->VideoBufferForTest()->GetFrameCount(), 24u);
  const double stopped = feed.Elapsed();
  EXPECT_TRUE(ReturnsWithinGuard([&] { publisher_->StopLive(false); }, [&] { relay.Cut(); }));
  printf("StopLive returned after %.1f s\n", feed.Elapsed() - stopped);
  EXPECT_TRUE(ReturnsWithinGuard([&] { publisher_->ReleaseRtmp(); }, [&] { relay.Cut(); }));
}

// A stop while large pictures are going out over a sound link (16 Mbit/s,
// a 60 kB picture in about 30 ms): the message under way is finished and the
// session closes with its closing commands, not by dropping the link.
TEST_F(PublisherPeerTest, StopOnASoundLinkFinishesTheMessageAndSendsTheClosingCommands) {
  ScriptedServer server({"--media", "--rate", "2000000"});
  std::string url = PeerUrl(server);
  ASSERT_TRUE(publisher_->StartLive(&url[0]));
  int64_t a = 0;
  for (int i = 0; i < 24; ++i) {
    const int64_t t = i * kFrame;
    for (; a <= t; a += kAudioFrame) FeedSilence(publisher_, a);
    FeedVideoFrame(publisher_, i == 0, t, 60000);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  ASSERT_GT(publisher_->VideoBufferForTest()->GetFrameCount(), 1u) << "nothing under way at the stop";
  Finish(server);
  const std::string& seen = server.seen();
  const size_t unpublish = seen.find("CMD FCUnpublish");
  EXPECT_NE(unpublish, std::string::npos);
  EXPECT_NE(seen.find("CMD deleteStream", unpublish == std::string::npos ? 0 : unpublish), std::string::npos);
}

TEST_F(PublisherPeerTest, SpeedTestSendsEightKilobyteMessagesAtTheLimit) {
  ScriptedServer server({"--media"});
  std::string url = PeerUrl(server);
  EXPECT_FALSE(publisher_->StartSpeedTest(&url[0], 0));
  ASSERT_TRUE(publisher_->StartSpeedTest(&url[0], 2000));
  EXPECT_FALSE(publisher_->StartSpeedTest(&url[0], 2000));  // busy
  // The measurement window: the server's times of the messages inside it.
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));
  const uint32_t speed = publisher_->GetTestSpeed();
  publisher_->StopSpeedTest();
  EXPECT_EQ(publisher_->GetTestSpeed(), 0u);
  EXPECT_NE(server.Next("CLOSED"), "<none>");
  std::vector<PeerMessage> frames;
  for (const PeerMessage& m : PeerMessages(server.seen()))
    if (m.Media(9, "1701")) frames.push_back(m);
  ASSERT_GE(frames.size(), 10u) << server.seen();
  // The last two seconds.
  const double end = frames.back().at;
  size_t first = frames.size() - 1, bytes = 0;
  while (first > 0 && frames[first - 1].at >= end - 2.0) --first;
  for (size_t i = first + 1; i < frames.size(); ++i) bytes += frames[i].length;
  const double span = end - frames[first].at;
  const double perSecond = (frames.size() - 1 - first) / span;
  const double kbps = bytes * 8 / 1000.0 / span;
  // Never above the limit's pace; how far below it a loaded machine falls is
  // a figure. The publisher's own figure follows what the peer saw.
  EXPECT_GE(frames.front().length, 8000u);
  EXPECT_LT(perSecond, 40);
  EXPECT_NEAR(speed, kbps, kbps * 0.25);
  printf("speed test: %.1f messages/s, %.0f kbit/s at the peer, GetTestSpeed %u\n", perSecond, kbps, speed);
}

}  // namespace
}  // namespace zorvik_rtmp_test
