// The owner's calls against a playing split thread: stops, seeks, pauses
// and releases, cycle after cycle, with a publisher attached.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "zorvik/playback/tests/v_player_doubles.h"
#include "zorvik/playback/tests/v_player_fixture.h"
#include "zorvik/playback/v_player.h"

namespace zorvik_vplayer_test {
namespace {

using zorvik::CvPlayer;

// Speed and seek index follow cycle % 2 and the ending follows cycle % 3, so the combinations
// repeat every 6 cycles; 20 cycles run each of them at least three times.
constexpr int kCycles = 20;

struct Started {
  std::mutex mutex;
  std::condition_variable cond;
  int starts = 0;
  static int Callback(void* context, zorvik::EvPlayer_Notify_ID id, unsigned, unsigned, void*) {
    auto* self = static_cast<Started*>(context);
    std::lock_guard<std::mutex> lock(self->mutex);
    if (id == zorvik::vPlayer_Notify_Start) ++self->starts;
    self->cond.notify_all();
    return 0;
  }
};

// The factory hands the new decoder to the player and also stores it through decoder, so the test
// can drive the clock. It must have run by the time the constructor returns, since the test uses
// the pointer straight away.
CvPlayer* MakePlayer(ClockedDecoder** decoder) {
  bool ok = false;
  auto* player = new CvPlayer(&ok, [decoder](zorvik::PlayerEventCallback callback, void* context) {
    *decoder = new ClockedDecoder();
    (*decoder)->SetEventCallback(callback, context);
    return *decoder;
  });
  EXPECT_TRUE(ok);
  return player;
}

TEST(VPlayerConcurrency, StopsSeeksAndReleasesAgainstThePlayingSplitThread) {
  const Sets& sets = Sets::Get();
  ASSERT_TRUE(sets.ok()) << "ffmpeg or the set writer failed";
  std::wstring list = List({sets.base("a"), sets.base("b")});
  std::wstring none(1, 0);
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    ClockedDecoder* decoder = nullptr;
    CvPlayer* player = MakePlayer(&decoder);
    // The player is given pointers to started and publisher, both locals of this cycle, so
    // ReleaseVPlayer has to come before the cycle ends.
    Started started;
    player->SetCallback(&Started::Callback, &started);
    RecordingPublisher publisher([&] { return decoder->GetPlayingPosition() - player->startTime(); });
    player->SetTarnRtmp(&publisher);
    // The clock runs fast enough that the sets' end is reached in some
    // cycles while the owner is still calling.
    decoder->SetSpeed(cycle % 2 ? 30 : 3);
    ASSERT_TRUE(player->PlayVideo(&list[0], zorvik::vPlayer_Type_IndexList, &none[0], 0));
    const long long total = player->totalDuration();
    player->SeekToTime(total / 2 + cycle * 1000000);
    player->Pause();
    player->SeekToIndex(cycle % 2);
    player->Resume();
    player->SeekToTime(cycle * 2000000);
    switch (cycle % 3) {
      case 0:
        player->Stop();
        // Checked without a wait: Stop must already have brought the split thread to idle when it
        // returns, and the same player must then accept another PlayVideo.
        EXPECT_EQ(zorvik::kSplitIdle, player->threadCmd());
        ASSERT_TRUE(player->PlayVideo(nullptr, zorvik::vPlayer_Type_IndexList, &none[0], 1));
        player->SeekToIndex(0);
        break;
      case 1:
        player->Stop();
        break;
      default:
        // Released while the split thread plays.
        break;
    }
    player->ReleaseVPlayer();
    std::lock_guard<std::mutex> lock(started.mutex);
    // A lower bound, because cycles with cycle % 3 == 0 call PlayVideo twice.
    EXPECT_GE(started.starts, 1);
  }
}

}  // namespace
}  // namespace zorvik_vplayer_test
