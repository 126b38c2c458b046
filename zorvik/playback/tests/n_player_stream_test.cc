// The network player against a real HTTP/1.0 server on loopback
// (testing/stream_server) serving ffmpeg-made FLV and TS files, with the
// decoder replaced by a recorder.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vx_utility/logging.h"
#include "zorvik/foundation/kernel_log.h"
#include "zorvik/playback/n_player.h"
#include "zorvik/playback/tests/fake_wishow.h"
#include "zorvik/playback/tests/stream_fixture.h"

namespace zorvik {
namespace {

using zorvik_nplayer_test::FakeWiShow;
using zorvik_nplayer_test::FedUnit;

struct Event {
  int id;
  unsigned a, b;
};

class Events {
 public:
  static int Callback(void* context, EvPlayer_Notify_ID id, unsigned a, unsigned b, void*) {
    Events* self = static_cast<Events*>(context);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->events_.push_back({id, a, b});
    return 0;
  }
  bool Has(int id, unsigned a, unsigned b) {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::any_of(events_.begin(), events_.end(),
                       [&](const Event& e) { return e.id == id && e.a == a && e.b == b; });
  }
  // Waits (bounded) for an event.
  bool WaitFor(int id, unsigned a, unsigned b, int seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (Has(id, a, b)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  std::mutex mutex_;
  std::vector<Event> events_;
};

class NPlayerStreamTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fixture_ = new zorvik_nplayer_test::StreamFixture();
    ASSERT_TRUE(fixture_->ok());
  }
  static void TearDownTestSuite() {
    delete fixture_;
    fixture_ = nullptr;
  }

  void SetUp() override {
    bool ok = false;
    player_ = new CnPlayer(&ok, [this](WiShowFrameCallback, PlayerEventCallback, void*) -> IWiShow* {
      decoder_ = new FakeWiShow();
      return decoder_;
    });
    ASSERT_TRUE(ok);
    player_->SetCallback(&Events::Callback, &events_);
  }
  void TearDown() override {
    player_->Stop();
    player_->ReleaseVPlayer();
  }

  static std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }
  static std::wstring Entry(const std::string& path) { return fixture_->Entry(path); }
  bool PlayFlv(const std::string& path) {
    std::wstring list = zorvik_nplayer_test::StreamFixture::EndList(Entry(path));
    std::wstring none(1, 0);
    return player_->PlayVideo(&list[0], vPlayer_Type_FLV_H, &none[0], 0);
  }
  size_t VideoCount() {
    std::lock_guard<std::mutex> lock(decoder_->mutex());
    return decoder_->video().size();
  }
  std::vector<FedUnit> Video() {
    std::lock_guard<std::mutex> lock(decoder_->mutex());
    return decoder_->video();
  }
  std::string RequestLog() { return fixture_->RequestLog(); }
  // The download thread's command once it settles on |cmd| (a hang guard of
  // 60 s: the thread rests a moment after what it reports).
  uint32_t SettledThreadCmd(uint32_t cmd) {
    for (int i = 0; i < 6000 && player_->threadCmd() != cmd; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return player_->threadCmd();
  }
  static std::vector<std::string> Segments(std::vector<std::string>* durations,
                                           const std::string& list = "list.m3u8") {
    return fixture_->Segments(durations, list);
  }

  static bool StartsWithKey(const FedUnit& unit) {
    if (unit.data.size() < 5 || unit.data[0] != 0 || unit.data[1] != 0) return false;
    size_t nal = unit.data[2] == 1 ? 3 : 4;
    int type = unit.data[nal] & 0x1F;
    return type == 5 || type == 7;
  }

  static zorvik_nplayer_test::StreamFixture* fixture_;
  CnPlayer* player_ = nullptr;
  FakeWiShow* decoder_ = nullptr;
  Events events_;
};

zorvik_nplayer_test::StreamFixture* NPlayerStreamTest::fixture_ = nullptr;

TEST_F(NPlayerStreamTest, HttpFlvPlaysFromTheFirstKeyFrameWithItsHeader) {
  for (const char* path : {"/paced/a.flv", "/split/a.flv", "/firstfive/a.flv"}) {
    SCOPED_TRACE(path);
    size_t before = VideoCount();
    ASSERT_TRUE(PlayFlv(path));
    ASSERT_TRUE(decoder_->WaitFor([&] { return decoder_->video().size() >= before + 48; }, 20));
    std::vector<FedUnit> video = Video();
    // SPS, PPS and the IDR slice in the first unit, times 24 per second.
    EXPECT_TRUE(StartsWithKey(video[before]));
    // The first tag (audio) sets time 0; the first key frame is 21 ms on.
    EXPECT_EQ(210000, video[before].pts);
    EXPECT_EQ(10000000, video[before + 24].pts - video[before].pts);
    EXPECT_TRUE(events_.Has(vPlayer_Notify_Start, 0, 0));
    EXPECT_TRUE(events_.Has(vPlayer_Notify_Start, 0, 1));
    // A live stream: the decoder plays it at its live edge.
    EXPECT_EQ(1, decoder_->live());
    {
      std::lock_guard<std::mutex> lock(decoder_->mutex());
      ASSERT_FALSE(decoder_->audio().empty());
      const FedUnit& adts = decoder_->audio().front();
      ASSERT_GE(adts.data.size(), 7u);
      EXPECT_EQ(0xFF, adts.data[0]);
      EXPECT_EQ(0x4C, adts.data[2]);
      unsigned length = ((adts.data[3] & 3u) << 11) | (adts.data[4] << 3) | (adts.data[5] >> 5);
      EXPECT_EQ(adts.data.size(), length);
    }
    player_->Stop();
  }
}

TEST_F(NPlayerStreamTest, WholeFlvFileFeedsEveryFrameInTimeOrder) {
  ASSERT_TRUE(PlayFlv("/a.flv"));
  ASSERT_TRUE(decoder_->WaitFor([&] { return decoder_->video().size() >= 144; }, 20));
  std::vector<FedUnit> video = Video();
  // Millisecond tag times: within 1 ms of frame i at 24 per second.
  for (size_t i = 0; i < 144; ++i) {
    EXPECT_LE(std::llabs(video[i].pts - video[0].pts - static_cast<long long>(i) * 416667), 10000) << i;
  }
}

TEST_F(NPlayerStreamTest, NotFoundEndsWithNothingDecoded) {
  ASSERT_TRUE(PlayFlv("/404/a.flv"));
  ASSERT_TRUE(events_.WaitFor(vPlayer_Notify_End, 0, 0, 20));
  EXPECT_EQ(0u, VideoCount());
  EXPECT_EQ(0, decoder_->starts());
  // The end is reported before the download thread goes back to idle.
  EXPECT_EQ(kCmdIdle, SettledThreadCmd(kCmdIdle));
}

TEST_F(NPlayerStreamTest, HeaderInjectionIsRefusedBeforeAnyRequest) {
  ASSERT_TRUE(PlayFlv("/a.flv\r\nX-Injected: 1"));
  ASSERT_TRUE(events_.WaitFor(vPlayer_Notify_End, 0, 0, 20));
  EXPECT_EQ(std::string::npos, RequestLog().find("X-Injected"));
  EXPECT_EQ(0u, VideoCount());
}

TEST_F(NPlayerStreamTest, ConnectionClosedMidTagFeedsOnlyWholeUnits) {
  ASSERT_TRUE(PlayFlv("/cut/a.flv"));
  ASSERT_TRUE(decoder_->WaitFor([&] { return decoder_->video().size() >= 24; }, 20));
  player_->Stop();
  for (const FedUnit& unit : Video()) {
    ASSERT_GE(unit.data.size(), 5u);
    EXPECT_EQ(1, unit.data[3]);
  }
}

TEST_F(NPlayerStreamTest, StalledStreamEndsThroughTheNoProgressRule) {
  ASSERT_TRUE(PlayFlv("/stall/a.flv"));
  ASSERT_TRUE(events_.WaitFor(vPlayer_Notify_End, 0, 0, 30));
  EXPECT_GT(VideoCount(), 0u);
}

TEST_F(NPlayerStreamTest, TsListPlaysToItsEndAndSeeks) {
  std::vector<std::string> durations;
  std::vector<std::string> names = Segments(&durations);
  ASSERT_GE(names.size(), 14u);
  std::wstring list;
  std::wstring seconds;
  long long sum = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    list += Entry("/" + names[i]);
    seconds += Wide(durations[i]);
    seconds.push_back(0);
    sum += static_cast<long long>(std::stod(durations[i]) * 1000 + 0.5) * 10000;
  }
  list.push_back(0);
  list.push_back(0);
  ASSERT_TRUE(player_->PlayVideo(&list[0], vPlayer_Type_TS, &seconds[0], 0));
  EXPECT_EQ(sum, player_->GetDuration());
  // The whole list at download speed, then the end marks.
  ASSERT_TRUE(decoder_->WaitFor([&] { return decoder_->videoEnds() > 0 && decoder_->audioEnds() > 0; }, 60));
  EXPECT_EQ(60u * 24, VideoCount());
  EXPECT_TRUE(StartsWithKey(Video().front()));
  EXPECT_TRUE(events_.Has(vPlayer_Notify_Start, 0, 1));
  // On demand: every packet plays.
  EXPECT_EQ(0, decoder_->live());
  // Paused at the end of the list (the reader rests a moment after the
  // end marks), the player still seeks.
  EXPECT_EQ(kCmdPaused, SettledThreadCmd(kCmdPaused));
  size_t before = VideoCount();
  ASSERT_TRUE(player_->SeekToTime(500000000));
  ASSERT_TRUE(decoder_->WaitFor([&] { return decoder_->video().size() > before + 24; }, 30));
  std::vector<FedUnit> video = Video();
  EXPECT_TRUE(StartsWithKey(video[before]));
  EXPECT_GE(video[before].pts, 0);
  EXPECT_LT(video[before].pts, 5000000);
  long long position = player_->GetPosition();
  EXPECT_LE(std::llabs(position - 500000000), 5000000) << position;
  // The segment holding 50 s was the first one asked for after the seek.
  std::string log = RequestLog();
  std::string expected = "GET /" + names[12] + " HTTP/1.0";
  EXPECT_NE(std::string::npos, log.rfind(expected));
}

// Counts the lines logged, and the lines of the busiest cause (the text with
// its digits left out).
class CountingSink : public vx_utility::LogSink {
 public:
  void OnLogMessage(const char* text, vx_utility::LoggingSeverity) override {
    std::string cause;
    for (const char* c = text; *c; ++c) {
      if (*c < '0' || *c > '9') cause.push_back(*c);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ++total_;
    busiest_ = std::max(busiest_, ++causes_[cause]);
  }
  void SetDumpScopeLog(bool) override {}
  long total() {
    std::lock_guard<std::mutex> lock(mutex_);
    return total_;
  }
  long busiest() {
    std::lock_guard<std::mutex> lock(mutex_);
    return busiest_;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, long> causes_;
  long total_ = 0;
  long busiest_ = 0;
};

// The middle segment of three fails (an error status, a redirect that leads
// back to itself): the first plays whole, then the end marks come, and the
// reader neither spins nor floods the log. A redirect that leads to the
// segment is followed.
TEST_F(NPlayerStreamTest, FailedMiddleSegmentEndsAfterWhatWasDownloaded) {
  std::vector<std::string> durations;
  std::vector<std::string> names = Segments(&durations);
  ASSERT_GE(names.size(), 3u);
  size_t pictures[3];
  for (size_t i = 0; i < 3; ++i) pictures[i] = static_cast<size_t>(std::stod(durations[i]) * 24 + 0.5);
  struct Case {
    const char* fault;
    size_t pictures;
    size_t requests;  // of the faulty path
  };
  const Case cases[] = {
      {"/500/", pictures[0], 1},
      // Asked for once, then five redirects followed.
      {"/loop/", pictures[0], 6},
      {"/moved/", pictures[0] + pictures[1] + pictures[2], 1},
  };
  for (const Case& c : cases) {
    const char* fault = c.fault;
    SCOPED_TRACE(fault);
    CountingSink sink;
    SetLogSink(&sink);
    const size_t before = VideoCount();
    const int endsBefore = decoder_->videoEnds();
    std::wstring list = Entry("/" + names[0]) + Entry(fault + names[1]) + Entry("/" + names[2]);
    std::wstring seconds;
    for (size_t i = 0; i < 3; ++i) seconds += Wide(durations[i]) + std::wstring(1, 0);
    list = zorvik_nplayer_test::StreamFixture::EndList(list);
    ASSERT_TRUE(player_->PlayVideo(&list[0], vPlayer_Type_TS, &seconds[0], 0));
    ASSERT_TRUE(decoder_->WaitFor([&] { return decoder_->videoEnds() > endsBefore && decoder_->audioEnds() > endsBefore; },
                                  60));
    EXPECT_EQ(c.pictures, VideoCount() - before) << "what could be downloaded, all of it";
    // Resting at the end: a few lines at most over the next two seconds.
    const long atEnd = sink.total();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_LT(sink.total() - atEnd, 20);
    EXPECT_LT(sink.busiest(), 200) << "lines of one cause";
    player_->Stop();
    SetLogSink(nullptr);
    // A redirect is followed a few times at most.
    const std::string log = RequestLog();
    const std::string asked = "GET " + std::string(fault) + names[1] + " HTTP/1.0";
    size_t requests = 0;
    for (size_t at = log.find(asked); at != std::string::npos; at = log.find(asked, at + 1)) ++requests;
    EXPECT_EQ(c.requests, requests);
  }
}

// Segments with B-frames: every picture reaches the decoder once, with its
// own presentation time on one line across the joins.
// The owner stops the player the moment the end marks are fed, while the
// reader still winds the list up: the stop is not lost.
TEST_F(NPlayerStreamTest, StopRightAtTheEndMarksIsNotLost) {
  std::vector<std::string> durations;
  std::vector<std::string> names = Segments(&durations);
  ASSERT_GE(names.size(), 2u);
  std::wstring list = Entry("/" + names[0]) + Entry("/" + names[1]);
  std::wstring seconds = Wide(durations[0]) + std::wstring(1, 0) + Wide(durations[1]) + std::wstring(1, 0);
  list = zorvik_nplayer_test::StreamFixture::EndList(list);
  // The reader is held at its end mark until the stop has been asked.
  zorvik::CnPlayer* player = player_;
  decoder_->onAudioEnd = [player] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (player->threadCmd() != zorvik::kCmdStopRequested && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  ASSERT_TRUE(player_->PlayVideo(&list[0], vPlayer_Type_TS, &seconds[0], 0));
  ASSERT_TRUE(decoder_->WaitFor([&] { return decoder_->audioEnds() > 0; }, 60));
  std::atomic<bool> stopped{false};
  std::thread([player, &stopped] {
    player->Stop();
    stopped = true;
  }).detach();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!stopped && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (!stopped) {
    // The stop waits for ever: nothing more to learn, and nothing to tear down.
    std::fprintf(stderr, "the stop was lost: the player still waits for it after 60 s\n");
    std::_Exit(1);
  }
  EXPECT_EQ(zorvik::kCmdIdle, player_->threadCmd());
}

TEST_F(NPlayerStreamTest, BFrameSegmentsFeedEveryPictureOnOneTimeLine) {
  std::vector<std::string> durations;
  std::vector<std::string> names = Segments(&durations, "blist.m3u8");
  ASSERT_EQ(3u, names.size());
  std::wstring list;
  std::wstring seconds;
  for (size_t i = 0; i < names.size(); ++i) {
    list += Entry("/" + names[i]);
    seconds += Wide(durations[i]) + std::wstring(1, 0);
  }
  list = zorvik_nplayer_test::StreamFixture::EndList(list);
  ASSERT_TRUE(player_->PlayVideo(&list[0], vPlayer_Type_TS, &seconds[0], 0));
  ASSERT_TRUE(decoder_->WaitFor([&] { return decoder_->videoEnds() > 0 && decoder_->audioEnds() > 0; }, 60));
  const std::vector<FedUnit> video = Video();
  ASSERT_EQ(12u * 24, video.size());
  std::vector<long long> shown;
  for (const FedUnit& unit : video) shown.push_back(unit.pts);
  std::sort(shown.begin(), shown.end());
  EXPECT_GE(shown.front(), 0);
  // One picture every 1/24 s (to the millisecond), none twice, no jump.
  for (size_t i = 1; i < shown.size(); ++i) EXPECT_NEAR(416667, shown[i] - shown[i - 1], 10000) << i;
}

// The middle segment is cut off mid-packet: its whole units play, then the
// last segment, then the end marks.
TEST_F(NPlayerStreamTest, SegmentCutMidPacketPlaysWhatIsWholeAndGoesOn) {
  std::vector<std::string> durations;
  std::vector<std::string> names = Segments(&durations);
  ASSERT_GE(names.size(), 3u);
  size_t pictures[3];
  for (size_t i = 0; i < 3; ++i) pictures[i] = static_cast<size_t>(std::stod(durations[i]) * 24 + 0.5);
  std::wstring list = Entry("/" + names[0]) + Entry("/cutpacket/" + names[1]) + Entry("/" + names[2]);
  std::wstring seconds;
  for (size_t i = 0; i < 3; ++i) seconds += Wide(durations[i]) + std::wstring(1, 0);
  list = zorvik_nplayer_test::StreamFixture::EndList(list);
  ASSERT_TRUE(player_->PlayVideo(&list[0], vPlayer_Type_TS, &seconds[0], 0));
  ASSERT_TRUE(decoder_->WaitFor([&] { return decoder_->videoEnds() > 0 && decoder_->audioEnds() > 0; }, 60));
  const std::vector<FedUnit> video = Video();
  EXPECT_GT(video.size(), pictures[0] + pictures[2] + pictures[1] / 4) << "most of the cut segment's first half";
  EXPECT_LT(video.size(), pictures[0] + pictures[2] + pictures[1] * 3 / 4);
  // Everything in time order: nothing of the cut segment's unfinished end
  // was glued to the next one's first picture.
  for (size_t i = 1; i < video.size(); ++i) EXPECT_GT(video[i].pts, video[i - 1].pts) << i;
  // Resting at the end of the list.
  EXPECT_EQ(kCmdPaused, SettledThreadCmd(kCmdPaused));
}

}  // namespace
}  // namespace zorvik

