// Stop, SeekToTime and ReleaseVPlayer while the socket library's connection
// threads deliver, 20 cycles each, against the loopback stream server.
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "zorvik/playback/n_player.h"
#include "zorvik/playback/tests/fake_wishow.h"
#include "zorvik/playback/tests/stream_fixture.h"

namespace zorvik {
namespace {

using zorvik_nplayer_test::FakeWiShow;
using zorvik_nplayer_test::StreamFixture;

// Drives real players against a loopback server and interrupts them at varying moments while data
// is arriving. The suite shares one server and one segment list, built once; each cycle makes its
// own player with a fake decoder, waits for some pictures, then seeks, stops or releases. The
// cycle number picks the variant, so a failing cycle can be repeated with the same choices.
class NPlayerConcurrency : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fixture_ = new StreamFixture();
    ASSERT_TRUE(fixture_->ok());
    std::vector<std::string> durations;
    std::vector<std::string> names = fixture_->Segments(&durations);
    ASSERT_FALSE(names.empty());
    ts_list_ = new std::wstring();
    ts_durations_ = new std::wstring();
    for (size_t i = 0; i < names.size(); ++i) {
      *ts_list_ += fixture_->Entry("/" + names[i]);
      *ts_durations_ += std::wstring(durations[i].begin(), durations[i].end());
      // Ends each duration with a NUL, in the same order as the names in the list.
      ts_durations_->push_back(0);
    }
    *ts_list_ = StreamFixture::EndList(*ts_list_);
  }
  static void TearDownTestSuite() {
    delete fixture_;
    delete ts_list_;
    delete ts_durations_;
  }

  CnPlayer* NewPlayer(FakeWiShow** decoder) {
    bool ok = false;
    // The player calls this to get its decoder, and the test learns of it through the caller's
    // pointer, which must still exist at that moment.
    CnPlayer* player = new CnPlayer(&ok, [decoder](WiShowFrameCallback, PlayerEventCallback, void*) -> IWiShow* {
      *decoder = new FakeWiShow();
      return *decoder;
    });
    EXPECT_TRUE(ok);
    return player;
  }
  static bool WaitForVideo(FakeWiShow* decoder, size_t count) {
    return decoder->WaitFor([&] { return decoder->video().size() >= count; }, 30);
  }

  static StreamFixture* fixture_;
  static std::wstring* ts_list_;
  static std::wstring* ts_durations_;
};

StreamFixture* NPlayerConcurrency::fixture_ = nullptr;
std::wstring* NPlayerConcurrency::ts_list_ = nullptr;
std::wstring* NPlayerConcurrency::ts_durations_ = nullptr;

TEST_F(NPlayerConcurrency, StopAndReleaseWhileFlvArrives) {
  // A single NUL, which gives PlayVideo a writable, empty duration text.
  std::wstring none(1, 0);
  for (int cycle = 0; cycle < 20; ++cycle) {
    FakeWiShow* decoder = nullptr;
    CnPlayer* player = NewPlayer(&decoder);
    std::wstring list = StreamFixture::EndList(fixture_->Entry(cycle % 2 ? "/paced/a.flv" : "/a.flv"));
    ASSERT_TRUE(player->PlayVideo(&list[0], vPlayer_Type_FLV_H, &none[0], 0));
    // Waits for 1 to 5 pictures, so the interruption falls at different points of the stream.
    ASSERT_TRUE(WaitForVideo(decoder, 1 + cycle % 5));
    if (cycle % 3 == 0) {
      // Released with the connection still delivering.
      player->ReleaseVPlayer();
      continue;
    }
    player->Stop();
    // Checked right after Stop returns: by then the command must be idle and the records gone.
    EXPECT_EQ(kCmdIdle, player->threadCmd());
    EXPECT_EQ(0u, player->recordCount());
    // The player takes the next stream after a stop.
    ASSERT_TRUE(player->PlayVideo(&list[0], vPlayer_Type_FLV_H, &none[0], 0));
    player->ReleaseVPlayer();
  }
}

TEST_F(NPlayerConcurrency, SeekStopAndReleaseWhileSegmentsArrive) {
  for (int cycle = 0; cycle < 20; ++cycle) {
    FakeWiShow* decoder = nullptr;
    CnPlayer* player = NewPlayer(&decoder);
    ASSERT_TRUE(player->PlayVideo(&(*ts_list_)[0], vPlayer_Type_TS, &(*ts_durations_)[0], 0));
    ASSERT_TRUE(WaitForVideo(decoder, 1 + cycle % 7));
    // Gives 0 to 54 times ten million, spread over the cycles; cycle 2 has 74 % 55 = 19, so
    // 190000000.
    long long target = (cycle * 37 % 55) * 10000000LL;
    // Either seeks while playing, or finds the list already played out.
    bool seeked = player->SeekToTime(target);
    if (seeked) {
      size_t before;
      {
        // Pictures may be added by another thread meanwhile. The lock ends with this block, so
        // delivery can go on during the wait below.
        std::lock_guard<std::mutex> lock(decoder->mutex());
        before = decoder->video().size();
      }
      // Odd cycles demand a picture after the seek; even ones go on at once, with the seek perhaps
      // still under way.
      if (cycle % 2) {
        ASSERT_TRUE(WaitForVideo(decoder, before + 1));
      }
    }
    if (cycle % 4 == 1) player->Stop();
    player->ReleaseVPlayer();
  }
}

}  // namespace
}  // namespace zorvik
