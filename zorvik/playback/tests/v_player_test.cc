// The recording-set player over sets made by the shared set writer, with a
// decoder whose clock the test runs and a publisher that records.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "zorvik/foundation/tests/log_test_support.h"
#include "zorvik/playback/tests/v_player_doubles.h"
#include "zorvik/playback/tests/v_player_fixture.h"
#include "zorvik/playback/v_player.h"

namespace zorvik_vplayer_test {
namespace {

using zorvik::CvPlayer;
using zorvik::SIndexEntry;

struct Event {
  int id;
  unsigned a;
  unsigned b;
  bool operator==(const Event& o) const { return id == o.id && a == o.a && b == o.b; }
};

std::ostream& operator<<(std::ostream& out, const Event& e) {
  return out << "(" << e.id << ", " << e.a << ", " << e.b << ")";
}

class Events {
 public:
  static int Callback(void* context, zorvik::EvPlayer_Notify_ID id, unsigned a, unsigned b, void*) {
    auto* self = static_cast<Events*>(context);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->events_.push_back({id, a, b});
    self->cond_.notify_all();
    return 0;
  }
  bool WaitFor(const Event& event, int seconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cond_.wait_for(lock, std::chrono::seconds(seconds), [&] {
      for (const Event& e : events_) {
        if (e == event) return true;
      }
      return false;
    });
  }
  std::vector<Event> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  std::vector<Event> events_;
};

const Event kEnd{zorvik::vPlayer_Notify_End, 1, 0};
const Event kNotLoaded{zorvik::vPlayer_Notify_NotLoaded, 0, 0};

// A player over a ClockedDecoder, released at the end.
class Harness {
 public:
  Harness() {
    bool ok = false;
    player_ = new CvPlayer(&ok, [this](zorvik::PlayerEventCallback callback, void* context) {
      decoder_ = new ClockedDecoder();
      decoder_->SetEventCallback(callback, context);
      return decoder_;
    });
    EXPECT_TRUE(ok);
    player_->SetCallback(&Events::Callback, &events_);
  }
  ~Harness() {
    player_->Stop();
    player_->ReleaseVPlayer();
  }
  // A publisher double whose sends note the decoder's position on the fed
  // line; after the end of the audio they note LLONG_MAX (the final burst).
  RecordingPublisher* Attach() {
    publisher_ = std::make_unique<RecordingPublisher>([this] {
      if (decoder_->audioEnds()) return LLONG_MAX;
      return decoder_->GetPlayingPosition() - player_->startTime();
    });
    player_->SetTarnRtmp(publisher_.get());
    return publisher_.get();
  }
  bool Play(const std::vector<std::string>& bases, unsigned start = 0) {
    std::wstring list = List(bases);
    std::wstring none(1, 0);
    return player_->PlayVideo(&list[0], zorvik::vPlayer_Type_IndexList, &none[0], start);
  }
  // Waits (bounded) for the split thread to park. Parking wakes no one, so
  // this polls: a wait on the decoder would sleep out its whole bound.
  bool WaitPaused(int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (player_->threadCmd() != zorvik::kSplitPaused) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  CvPlayer* player() { return player_; }
  ClockedDecoder* decoder() { return decoder_; }
  Events& events() { return events_; }

 private:
  Events events_;
  ClockedDecoder* decoder_ = nullptr;
  std::unique_ptr<RecordingPublisher> publisher_;
  CvPlayer* player_ = nullptr;
};

// The set's length as the index reader gives it.
long long Duration(const std::string& base) {
  std::vector<SIndexEntry> entries = ReadEntries(base);
  long long video = 0;
  long long audio = 0;
  for (const SIndexEntry& e : entries) (e.kind == 0 ? video : audio) = e.pts;
  return audio > video ? audio + 100000 : video + 333334;
}

// The set's video (kind 0) or audio units as stored.
std::vector<std::string> Units(const std::string& base, bool video) {
  const std::string data = ReadBytes(base + (video ? ".264" : ".aac"));
  std::vector<std::string> units;
  size_t offset = 0;
  for (const SIndexEntry& e : ReadEntries(base)) {
    if ((e.kind == 0) != video) continue;
    units.push_back(data.substr(offset, e.size));
    offset += e.size;
  }
  return units;
}

std::string Bytes(const std::vector<uint8_t>& data) { return std::string(data.begin(), data.end()); }

class VPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Sets::Get().ok()) << "ffmpeg or the set writer failed"; }
  std::string A() const { return Sets::Get().base("a"); }
  std::string B() const { return Sets::Get().base("b"); }
};

TEST_F(VPlayerTest, TwoSetsPlayAsOneTimeLineAndEndOnce) {
  Harness h;
  h.decoder()->SetSpeed(20);
  ASSERT_TRUE(h.Play({A(), B()}));
  ASSERT_TRUE(h.events().WaitFor(kEnd, 60));
  ASSERT_TRUE(h.WaitPaused(60));
  const std::vector<Event> events = h.events().Take();
  EXPECT_EQ((std::vector<Event>{{1, 0, 0}, {1, 1, 0}, kEnd}), events);
  EXPECT_EQ(Duration(A()) + Duration(B()), h.player()->totalDuration());

  std::lock_guard<std::mutex> lock(h.decoder()->mutex());
  const std::vector<std::string> a = Units(A(), true);
  const std::vector<std::string> b = Units(B(), true);
  const std::vector<Unit>& video = h.decoder()->video();
  ASSERT_EQ(a.size() + b.size(), video.size());
  // The second set continues the first's line: base (first set's length)
  // plus its own index time.
  const Unit& crossing = video[a.size()];
  EXPECT_EQ(b[0], Bytes(crossing.data));
  EXPECT_EQ(Duration(A()) + ReadEntries(B())[0].pts, crossing.pts);
  for (size_t i = 1; i < video.size(); ++i) EXPECT_GT(video[i].pts, video[i - 1].pts) << i;
  EXPECT_EQ(Units(A(), false).size() + Units(B(), false).size(), h.decoder()->audio().size());
  EXPECT_EQ(1, h.decoder()->videoEnds());
  EXPECT_EQ(1, h.decoder()->audioEnds());
}

TEST_F(VPlayerTest, SeekIntoSecondSetLandsOnTheEarlierIdr) {
  zorvik::testing_support::LineSink sink;
  SetLogSink(&sink);
  Harness h;
  RecordingPublisher* publisher = h.Attach();
  ASSERT_TRUE(h.Play({A(), B()}));
  // Three seconds into the second set: between its key frames at 2 s and 4 s.
  const long long target = Duration(A()) + 30000000;
  const std::string predicted = RunSetWriter("seek " + std::to_string(target) + " " + A() + " " + B());
  ASSERT_FALSE(predicted.empty());
  long long offset = 0;
  long long size = 0;
  double requestedMs = 0;
  double adjustedMs = 0;
  ASSERT_EQ(4, sscanf(strstr(predicted.c_str(), "\"idr_offset\""),
                      "\"idr_offset\": %lld, \"idr_size\": %lld, %*[^,], %*[^,], \"requested_ms\": %lf, "
                      "\"adjusted_ms\": %lf",
                      &offset, &size, &requestedMs, &adjustedMs))
      << predicted;

  ASSERT_TRUE(h.player()->SeekToTime(target));
  EXPECT_EQ(1, h.player()->currentIndex());
  h.decoder()->SetSpeed(4);
  ASSERT_TRUE(publisher->WaitFor(
      [&] {
        for (const Sent& s : publisher->sent()) {
          if (s.video) return true;
        }
        return false;
      },
      30));
  const std::string idr = ReadBytes(B() + ".264").substr(offset, size);
  {
    std::lock_guard<std::mutex> lock(publisher->mutex());
    for (const Sent& s : publisher->sent()) {
      if (!s.video) continue;
      EXPECT_EQ(idr, Bytes(s.data)) << "the first video unit sent after the seek";
      break;
    }
  }
  char line[160];
  snprintf(line, sizeof line, "Seeking time is adjusted (%3.2fms -> %3.2fms)", requestedMs, adjustedMs);
  EXPECT_EQ(1, sink.Count(line)) << line;
  EXPECT_EQ(static_cast<long long>(adjustedMs * 10000 + 0.5), h.player()->startTime());
  {
    std::lock_guard<std::mutex> lock(h.decoder()->mutex());
    EXPECT_EQ(h.player()->startTime(), h.decoder()->seeks().back());
  }

  h.player()->Pause();
  EXPECT_EQ(zorvik::kSplitPaused, h.player()->threadCmd());
  EXPECT_TRUE(h.player()->SeekToIndex(0));
  EXPECT_EQ(zorvik::kSplitPaused, h.player()->threadCmd()) << "a paused player stays paused";
  EXPECT_EQ(0, h.player()->currentIndex());
  EXPECT_EQ(0, h.player()->baseDuration());
  SetLogSink(nullptr);
}

TEST_F(VPlayerTest, PublisherGetsEachUnitOnceDueAndInterleaved) {
  Harness h;
  RecordingPublisher* publisher = h.Attach();
  h.decoder()->SetSpeed(8);
  ASSERT_TRUE(h.Play({A()}));
  ASSERT_TRUE(h.events().WaitFor(kEnd, 60));
  ASSERT_TRUE(publisher->WaitFor([&] { return publisher->resyncs().size() >= 2; }, 10));

  std::lock_guard<std::mutex> lock(publisher->mutex());
  const std::vector<Sent>& sent = publisher->sent();
  constexpr long long kFrame = 416667;
  constexpr long long kAudioFrame = 213334;
  std::vector<std::string> video;
  std::vector<std::string> audio;
  ASSERT_FALSE(sent.empty());
  // With nothing sent yet the first audio unit goes first; the video before
  // its time follows it, then the kinds interleave.
  long long latest = sent[0].pts;
  for (size_t i = 0; i < sent.size(); ++i) {
    const Sent& s = sent[i];
    if (s.position != LLONG_MAX) {
      EXPECT_LE(s.pts, s.position + kFrame) << "item " << i << " went out before it was due";
    }
    if (s.pts >= sent[0].pts) {
      EXPECT_GE(s.pts, latest - kAudioFrame) << "item " << i << " out of time order";
      latest = std::max(latest, s.pts);
    }
    (s.video ? video : audio).push_back(Bytes(s.data));
  }
  // Every unit read again from its file, byte for byte, in order.
  EXPECT_EQ(Units(A(), false), audio);
  const std::vector<std::string> units = Units(A(), true);
  ASSERT_LE(video.size(), units.size());
  EXPECT_GE(video.size() + 2, units.size()) << "only video after the last audio may stay unsent";
  for (size_t i = 0; i < video.size(); ++i) EXPECT_EQ(units[i], video[i]) << i;
  // Resynchronised at the start and once everything queued was out.
  EXPECT_EQ(0u, publisher->resyncs().front());
  EXPECT_EQ(sent.size(), publisher->resyncs().back());
}

// The cases the player refuses or passes over, each on its own set.
TEST_F(VPlayerTest, RefusalsAndDamagedSets) {
  const std::string dir = Sets::Get().dir();
  {
    SCOPED_TRACE("video without audio: not loaded");
    const std::string base = dir + "/video_only";
    CopySet(A(), base);
    std::vector<SIndexEntry> entries;
    for (const SIndexEntry& e : ReadEntries(A())) {
      if (e.kind == 0) entries.push_back(e);
    }
    WriteEntries(base, entries);
    Harness h;
    ASSERT_TRUE(h.Play({base}));
    EXPECT_TRUE(h.events().WaitFor(kNotLoaded, 10));
    EXPECT_EQ(zorvik::kSplitIdle, h.player()->threadCmd());
  }
  {
    SCOPED_TRACE("while streaming, and seeks outside the time line");
    Harness h;
    ASSERT_TRUE(h.Play({A(), B()}));
    EXPECT_FALSE(h.Play({A()}));
    const long long total = h.player()->totalDuration();
    EXPECT_FALSE(h.player()->SeekToTime(total + 1));
    EXPECT_FALSE(h.player()->SeekToTime(total));
    EXPECT_FALSE(h.player()->SeekToTime(-1));
    EXPECT_FALSE(h.player()->SeekToIndex(2));
    EXPECT_FALSE(h.player()->SeekToIndex(-1));
    h.player()->Stop();
    EXPECT_FALSE(h.player()->SeekToTime(0)) << "idle";
    EXPECT_EQ(zorvik::kSplitIdle, h.player()->threadCmd());
  }
  {
    SCOPED_TRACE("a .264 cut short: audio plays on");
    zorvik::testing_support::LineSink sink;
    SetLogSink(&sink);
    const std::string base = dir + "/short";
    CopySet(A(), base);
    const std::string video = ReadBytes(A() + ".264");
    WriteBytes(base + ".264", video.substr(0, video.size() * 2 / 5));
    Harness h;
    h.decoder()->SetSpeed(20);
    ASSERT_TRUE(h.Play({base}));
    ASSERT_TRUE(h.events().WaitFor(kEnd, 60));
    SetLogSink(nullptr);
    EXPECT_EQ(1, sink.Count("Error when reading avc video"));
    std::lock_guard<std::mutex> lock(h.decoder()->mutex());
    EXPECT_LT(h.decoder()->video().size(), Units(A(), true).size() / 2);
    EXPECT_EQ(Units(A(), false).size(), h.decoder()->audio().size());
  }
  {
    SCOPED_TRACE("a damaged IDR picture the decoder refuses: passed over");
    zorvik::testing_support::LineSink sink;
    SetLogSink(&sink);
    const std::string base = dir + "/damaged";
    CopySet(A(), base);
    std::string video = ReadBytes(A() + ".264");
    const std::vector<std::string> units = Units(A(), true);
    size_t offset = 0;
    for (size_t i = 0; i < 49; ++i) offset += units[i].size();
    // The key frame 48: its last 16 bytes overwritten.
    video.replace(offset - 16, 16, std::string(16, '\xff'));
    WriteBytes(base + ".264", video);
    Harness h;
    h.decoder()->SetRefuse([](const uint8_t* data, unsigned size) {
      return size >= 16 && std::string(reinterpret_cast<const char*>(data) + size - 16, 16) == std::string(16, '\xff');
    });
    h.decoder()->SetSpeed(20);
    ASSERT_TRUE(h.Play({base}));
    ASSERT_TRUE(h.events().WaitFor(kEnd, 60));
    SetLogSink(nullptr);
    EXPECT_EQ(1, sink.Count("FeedAnEntry return fail. try to resume playback"));
    EXPECT_EQ(1, sink.Count("refused again by the decoder, passed over"));
    std::lock_guard<std::mutex> lock(h.decoder()->mutex());
    EXPECT_EQ(2, h.decoder()->refused());
    EXPECT_EQ(units.back(), Bytes(h.decoder()->video().back().data)) << "played on to the end";
  }
}

// A good set, then one with a file missing or cut short, then another good
// one: played across both joins, then sought into the damaged set.
TEST_F(VPlayerTest, DamagedSetInTheMiddlePlaysWhatIsWholeOrIsPassedOver) {
  const std::string dir = Sets::Get().dir();
  struct Case {
    const char* name;
    // Changes the copied set; true when it can no longer be opened.
    std::function<bool(const std::string&)> damage;
  };
  const std::vector<Case> cases = {
      {"no .aac", [](const std::string& base) { return remove((base + ".aac").c_str()) == 0; }},
      {"no .264", [](const std::string& base) { return remove((base + ".264").c_str()) == 0; }},
      {"no .idx", [](const std::string& base) { return remove((base + ".idx").c_str()) == 0; }},
      {"short .aac",
       [](const std::string& base) {
         const std::string audio = ReadBytes(base + ".aac");
         WriteBytes(base + ".aac", audio.substr(0, audio.size() / 3));
         return false;
       }},
      {"short .264",
       [](const std::string& base) {
         const std::string video = ReadBytes(base + ".264");
         WriteBytes(base + ".264", video.substr(0, video.size() / 3));
         return false;
       }},
      {"short .idx",
       [](const std::string& base) {
         const std::string index = ReadBytes(base + ".idx");
         // Half the entries and part of one more.
         WriteBytes(base + ".idx", index.substr(0, index.size() / 2 + sizeof(SIndexEntry) / 2));
         return false;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string broken = dir + "/middle_" + std::to_string(&c - cases.data());
    CopySet(A(), broken);
    const bool unreadable = c.damage(broken);
    Harness h;
    RecordingPublisher* publisher = h.Attach();
    h.decoder()->SetSpeed(20);
    ASSERT_TRUE(h.Play({A(), broken, B()}));
    ASSERT_TRUE(h.events().WaitFor(kEnd, 60));
    ASSERT_TRUE(h.WaitPaused(60));
    const Event middle = unreadable ? Event{zorvik::vPlayer_Notify_NotLoaded, 1, 0} : Event{1, 1, 0};
    EXPECT_EQ((std::vector<Event>{{1, 0, 0}, middle, {1, 2, 0}, kEnd}), h.events().Take());
    {
      std::lock_guard<std::mutex> lock(h.decoder()->mutex());
      const std::vector<std::string> b = Units(B(), true);
      const std::vector<Unit>& video = h.decoder()->video();
      ASSERT_GE(video.size(), Units(A(), true).size() + b.size());
      EXPECT_EQ(b.back(), Bytes(video.back().data)) << "the set after it played to its end";
      if (unreadable) {
        EXPECT_EQ(Units(A(), true).size() + b.size(), video.size());
      }
      EXPECT_EQ(1, h.decoder()->videoEnds());
      EXPECT_EQ(1, h.decoder()->audioEnds());
    }

    // Into the damaged set (into the next one where it has no length).
    const long long target = Duration(A()) + 25000000;
    ASSERT_TRUE(h.player()->SeekToTime(target));
    EXPECT_EQ(zorvik::kSplitPaused, h.player()->threadCmd());
    h.player()->Resume();
    ASSERT_TRUE(h.events().WaitFor(kEnd, 60));
    ASSERT_TRUE(h.WaitPaused(60));
    std::vector<Event> events = h.events().Take();
    ASSERT_EQ(kEnd, events.back());
    EXPECT_EQ(2, std::count(events.begin(), events.end(), kEnd));
    std::lock_guard<std::mutex> lock(h.decoder()->mutex());
    EXPECT_EQ(Units(B(), true).back(), Bytes(h.decoder()->video().back().data));
    EXPECT_EQ(2, h.decoder()->videoEnds());
    EXPECT_EQ(2, h.decoder()->audioEnds());
    (void)publisher;
  }
}

TEST_F(VPlayerTest, StartIndexPlaysFromThatSetOnItsPlaceInTheLine) {
  Harness h;
  h.decoder()->SetSpeed(20);
  ASSERT_TRUE(h.Play({A(), B()}, 1));
  ASSERT_TRUE(h.events().WaitFor(kEnd, 60));
  EXPECT_EQ((std::vector<Event>{{1, 1, 0}, kEnd}), h.events().Take());
  EXPECT_EQ(Duration(A()), h.player()->baseDuration());
  std::lock_guard<std::mutex> lock(h.decoder()->mutex());
  ASSERT_FALSE(h.decoder()->seeks().empty());
  EXPECT_EQ(Duration(A()), h.decoder()->seeks().front());
  EXPECT_EQ(ReadEntries(B())[0].pts, h.decoder()->video().front().pts);
}

TEST(VPlayerInterface, DoNothingOperationsAndWindowHandlers) {
  Harness h;
  EXPECT_FALSE(h.player()->SetQuality(zorvik::vPlayer_Quality_H));
  EXPECT_FALSE(h.player()->SetProxy(nullptr, 0, nullptr, nullptr));
  EXPECT_FALSE(h.player()->EnableNStream(true, zorvik::vPlayer_Type_FLV_L));
  EXPECT_EQ(nullptr, h.player()->GetVideoWindow());
  std::wstring none(1, 0);
  EXPECT_FALSE(h.player()->PlayVideo(nullptr, zorvik::vPlayer_Type_IndexList, &none[0], 0)) << "no list yet";
  h.player()->OnWmMouseWheel(120);
  h.player()->OnWmKeyDown(0x20, 0);
  h.player()->OnWmLButtonDown(nullptr, 1, 2);
  // The decoder answers true with no event: the loop ends at once.
  h.player()->OnWmGraphNotify(0x8001, 0);
  EXPECT_EQ((std::vector<Event>{{3, 120, 0}, {4, 0x20, 0}, {5, 0, 0}}), h.events().Take());
}

TEST(FrameInfoManager, FixedPoolsInTimeOrder) {
  zorvik::CFrameInfoManager pools(2, 1);
  const wchar_t path[] = L"/x/a.264";
  EXPECT_TRUE(pools.InsertItem(path, 10, 0, 5, 0));
  EXPECT_TRUE(pools.InsertItem(nullptr, 20, 5, 6, 0));
  EXPECT_FALSE(pools.InsertItem(nullptr, 30, 11, 7, 0)) << "video pool empty";
  EXPECT_TRUE(pools.InsertItem(nullptr, 15, 0, 9, 1));
  EXPECT_FALSE(pools.InsertItem(nullptr, 16, 9, 9, 1)) << "audio pool empty";
  EXPECT_FALSE(pools.InsertItem(nullptr, 1, 0, 1, 2)) << "no such kind";
  EXPECT_EQ(0u, pools.GetItemCount(2));
  EXPECT_EQ(-1, pools.GetNextItemPTS(7));
  EXPECT_EQ(2u, pools.GetItemCount(0));
  EXPECT_EQ(10, pools.GetNextItemPTS(0));
  zorvik::CvPlayerItemInfo* first = pools.GetInfoBuf(0);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(std::wstring(path), first->m_pwFilePath);
  EXPECT_EQ(5u, first->m_uSize);
  pools.ReleaseInfoBuf(first, 0);
  EXPECT_EQ(20, pools.GetNextItemPTS(0));
  EXPECT_TRUE(pools.InsertItem(nullptr, 30, 11, 7, 0)) << "a released item is reused";
  zorvik::CvPlayerItemInfo* second = pools.GetInfoBuf(0);
  EXPECT_EQ(nullptr, second->m_pwFilePath);
  pools.ReleaseInfoBuf(second, 0);
  pools.FlushInfoBufPool();
  EXPECT_EQ(0u, pools.GetItemCount(0));
  EXPECT_EQ(0u, pools.GetItemCount(1));
  EXPECT_EQ(nullptr, pools.GetInfoBuf(1));
  EXPECT_TRUE(pools.InsertItem(nullptr, 1, 0, 1, 0));
  EXPECT_TRUE(pools.InsertItem(nullptr, 2, 0, 1, 0));
}

}  // namespace
}  // namespace zorvik_vplayer_test
