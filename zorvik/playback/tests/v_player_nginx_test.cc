// A recording broadcast live at its own pace: the player feeds the kernel's
// live publisher, nginx-rtmp relays it, and ffmpeg reads the stream back
// and reports its speed and picture count. The local playback clock is a
// stand-in decoder running at real time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "zorvik/playback/tests/v_player_doubles.h"
#include "zorvik/playback/tests/v_player_fixture.h"
#include "zorvik/playback/v_player.h"
#include "zorvik/rtmp/tarn_rtmp_impl.h"
#include "zorvik/rtmp/tests/nginx_rtmp.h"

namespace zorvik_vplayer_test {
namespace {

struct Ended {
  std::mutex mutex;
  std::condition_variable cond;
  bool ended = false;
  static int Callback(void* context, zorvik::EvPlayer_Notify_ID id, unsigned a, unsigned, void*) {
    auto* self = static_cast<Ended*>(context);
    std::lock_guard<std::mutex> lock(self->mutex);
    if (id == zorvik::vPlayer_Notify_End && a == 1) self->ended = true;
    self->cond.notify_all();
    return 0;
  }
};

bool WaitForLog(const zorvik_rtmp_test::NginxRtmp& server, const std::string& text, int seconds) {
  for (int i = 0; i < seconds * 50; ++i) {
    if (server.ErrorLog().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(VPlayerNginx, BroadcastRunsAtItsOwnPaceWithEveryPicture) {
  const Sets& sets = Sets::Get();
  ASSERT_TRUE(sets.ok()) << "ffmpeg or the set writer failed";
  zorvik_rtmp_test::NginxRtmp server;
  ASSERT_TRUE(server.ready()) << server.ErrorLog();
  const std::string url = "rtmp://127.0.0.1:" + std::to_string(server.port()) + "/live/r";

  size_t pictures = 0;
  for (const char* name : {"a", "b"}) {
    for (const zorvik::SIndexEntry& e : ReadEntries(sets.base(name))) pictures += e.kind == 0;
  }
  // The reader waits on nginx for the stream before anything is published,
  // copies the stream (no decoder to fall behind or hold pictures back) and
  // stops at the list's picture count; fewer pictures leave it to the
  // read time-out.
  std::string report;
  int status = -1;
  std::thread reader([&] {
    report = RunCommand("timeout -s INT -k 5 60 ffmpeg -nostdin -hide_banner -rw_timeout 5000000 -i " + url +
                            " -c copy -frames:v " + std::to_string(pictures) +
                            " -f null - 2>&1 | tr '\\r' '\\n'",
                        &status);
  });
  ASSERT_TRUE(WaitForLog(server, "play: name='r'", 20)) << server.ErrorLog();

  zorvik::ITarnRtmp* publisher = CreateTarnRtmp();
  ASSERT_NE(nullptr, publisher);
  publisher->SetVideoFormat(1280, 720, 24, 1500);
  publisher->SetAudioFormat(48000, 2, 16, 192);
  std::string target = url;
  ASSERT_TRUE(publisher->StartLive(&target[0]));

  bool ok = false;
  ClockedDecoder* decoder = nullptr;
  auto* player = new zorvik::CvPlayer(&ok, [&](zorvik::PlayerEventCallback callback, void* context) {
    decoder = new ClockedDecoder();
    decoder->SetEventCallback(callback, context);
    return decoder;
  });
  ASSERT_TRUE(ok);
  Ended ended;
  player->SetCallback(&Ended::Callback, &ended);
  player->SetTarnRtmp(publisher);
  decoder->SetSpeed(1);
  std::wstring list = List({sets.base("a"), sets.base("b")});
  std::wstring none(1, 0);
  ASSERT_TRUE(player->PlayVideo(&list[0], zorvik::vPlayer_Type_IndexList, &none[0], 0));
  {
    std::unique_lock<std::mutex> lock(ended.mutex);
    EXPECT_TRUE(ended.cond.wait_for(lock, std::chrono::seconds(60), [&] { return ended.ended; }));
  }
  // The decoder's end comes while the player still holds what it queued
  // ahead of the clock; it rests paused once all of that went out. Then let
  // the publisher's queue drain (bounded) and end the stream.
  for (int i = 0; i < 1000 && player->threadCmd() != zorvik::kSplitPaused; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(zorvik::kSplitPaused, player->threadCmd());
  auto* impl = static_cast<zorvik::CTarnRtmp*>(publisher);
  for (int i = 0; i < 500 && impl->VideoBufferForTest()->GetFrameCount(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  player->Stop();
  player->ReleaseVPlayer();
  EXPECT_TRUE(publisher->StopLive(false));
  publisher->ReleaseRtmp();
  publisher->ReleaseTarnRtmp();
  reader.join();

  // ffmpeg's progress lines: "frame=  240 fps= 24 ... time=00:00:10.00 ...
  // speed=1.00x". Its clock starts once the stream is probed, so the
  // speeds it prints count the probed seconds as if they took no time; the
  // pace is the rate between two of its lines after that: media seconds
  // over the wall seconds its own speeds give.
  struct Progress {
    int frame;
    double time;
    double speed;
  };
  std::vector<Progress> lines;
  const std::regex pattern("frame= *([0-9]+).*time=([0-9]+):([0-9]+):([0-9.]+).*speed= *([0-9.]+)x");
  for (auto it = std::sregex_iterator(report.begin(), report.end(), pattern); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    lines.push_back({atoi(m[1].str().c_str()), atoi(m[2].str().c_str()) * 3600 + atoi(m[3].str().c_str()) * 60 +
                                                   atof(m[4].str().c_str()),
                     atof(m[5].str().c_str())});
  }
  ASSERT_FALSE(lines.empty()) << report;
  printf("ffmpeg read back: frame=%d time=%.2f speed=%.3fx\n", lines.back().frame, lines.back().time,
         lines.back().speed);
  EXPECT_EQ(pictures, static_cast<size_t>(lines.back().frame));
  const Progress* from = nullptr;
  const Progress* to = nullptr;
  for (const Progress& p : lines) {
    if (!from && p.time >= 3.0 && p.speed > 0) from = &p;
    // The list's end sends what the player queued ahead of its clock (a
    // second here) at once: the pace is judged before that.
    if (p.speed > 0 && p.time <= pictures / 24.0 - 1.2) to = &p;
  }
  ASSERT_TRUE(from && to && to->time - from->time >= 4.0) << report;
  const double pace = (to->time - from->time) / (to->time / to->speed - from->time / from->speed);
  printf("pace between %.2f s and %.2f s of the stream: %.3fx\n", from->time, to->time, pace);
  EXPECT_NEAR(1.0, pace, 0.05);
}

}  // namespace
}  // namespace zorvik_vplayer_test
