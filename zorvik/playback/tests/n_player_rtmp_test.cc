// The network player's RTMP kind against a private nginx with the RTMP
// module on loopback, fed live by ffmpeg -re.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "testing/support/child_process.h"
#include "zorvik/playback/n_player.h"
#include "zorvik/playback/tests/fake_wishow.h"
#include "zorvik/rtmp/tests/nginx_rtmp.h"

namespace zorvik {
namespace {

using zorvik_nplayer_test::FakeWiShow;
using zorvik_nplayer_test::FedUnit;

struct Starts {
  std::mutex mutex;
  std::vector<std::pair<unsigned, unsigned>> seen;
  static int Callback(void* context, EvPlayer_Notify_ID id, unsigned a, unsigned b, void*) {
    Starts* self = static_cast<Starts*>(context);
    std::lock_guard<std::mutex> lock(self->mutex);
    if (id == vPlayer_Notify_Start) self->seen.push_back({a, b});
    return 0;
  }
};

TEST(NPlayerRtmp, LivePlaysStartsAndCountsPictures) {
  zorvik_rtmp_test::NginxRtmp nginx;
  ASSERT_TRUE(nginx.ready()) << nginx.ErrorLog();
  std::string url = "rtmp://127.0.0.1:" + std::to_string(nginx.port()) + "/live/room";
  vx_testing::ChildProcess publisher({"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                                      "testsrc=size=320x240:rate=24", "-f", "lavfi", "-i",
                                      "sine=frequency=440:sample_rate=48000", "-t", "14", "-ac", "2", "-c:v",
                                      "libx264", "-preset", "ultrafast", "-g", "24", "-pix_fmt", "yuv420p", "-c:a",
                                      "aac", "-f", "flv", url});
  ASSERT_TRUE(publisher.running());
  // Publishing has begun once nginx records something.
  bool publishing = false;
  for (int i = 0; i < 300 && !publishing; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (DIR* dir = opendir(nginx.record_dir().c_str())) {
      while (dirent* entry = readdir(dir)) {
        struct stat st;
        std::string path = nginx.record_dir() + "/" + entry->d_name;
        if (entry->d_name[0] != '.' && stat(path.c_str(), &st) == 0 && st.st_size > 0) publishing = true;
      }
      closedir(dir);
    }
  }
  ASSERT_TRUE(publishing) << nginx.ErrorLog();

  FakeWiShow* decoder = nullptr;
  bool ok = false;
  CnPlayer* player = new CnPlayer(&ok, [&decoder](WiShowFrameCallback, PlayerEventCallback, void*) -> IWiShow* {
    decoder = new FakeWiShow();
    return decoder;
  });
  ASSERT_TRUE(ok);
  Starts starts;
  player->SetCallback(&Starts::Callback, &starts);
  std::wstring wide(url.begin(), url.end());
  std::wstring none(1, 0);
  ASSERT_TRUE(player->PlayVideo(&wide[0], vPlayer_Type_RTMP, &none[0], 0));
  // Ten seconds of media after the first picture.
  bool got = decoder->WaitFor(
      [&] {
        const std::vector<FedUnit>& video = decoder->video();
        return !video.empty() && video.back().pts - video.front().pts >= 100000000;
      },
      // A hang guard: ffmpeg publishes at its own pace, slower on a loaded,
      // sanitized run.
      150);
  std::vector<FedUnit> video;
  std::vector<FedUnit> audio;
  {
    std::lock_guard<std::mutex> lock(decoder->mutex());
    video = decoder->video();
    audio = decoder->audio();
  }
  player->Stop();
  player->ReleaseVPlayer();
  ASSERT_TRUE(got) << video.size() << " units";
  {
    std::lock_guard<std::mutex> lock(starts.mutex);
    ASSERT_GE(starts.seen.size(), 2u);
    EXPECT_EQ(std::make_pair(0u, 0u), starts.seen[0]);
    EXPECT_EQ(std::make_pair(0u, 1u), starts.seen[1]);
  }
  long long end = video.front().pts + 100000000;
  long count = std::count_if(video.begin(), video.end(), [&](const FedUnit& u) { return u.pts < end; });
  EXPECT_NEAR(240, count, 12);
  // The first unit fed is the sequence header: SPS and PPS with start codes.
  ASSERT_GE(video.front().data.size(), 5u);
  EXPECT_EQ(7, video.front().data[4] & 0x1F);
  // ADTS at the stream's 48000 Hz, stereo, frames 1024 samples apart.
  ASSERT_GE(audio.size(), 2u);
  EXPECT_EQ(0x4C, audio.front().data[2]);
  EXPECT_EQ(0x80, audio.front().data[3] & 0xC0);
  EXPECT_EQ(213333, audio[1].pts - audio[0].pts);
}

TEST(NPlayerRtmp, RefusedConnectionEndsTheLoadWithIdTwo) {
  zorvik_rtmp_test::NginxRtmp nginx;
  ASSERT_TRUE(nginx.ready());
  FakeWiShow* decoder = nullptr;
  bool ok = false;
  CnPlayer* player = new CnPlayer(&ok, [&decoder](WiShowFrameCallback, PlayerEventCallback, void*) -> IWiShow* {
    decoder = new FakeWiShow();
    return decoder;
  });
  ASSERT_TRUE(ok);
  // Wakes its waiter itself: the failed load feeds the decoder nothing, so
  // the decoder's own wait would sleep out its whole bound.
  struct NotLoaded {
    std::mutex mutex;
    std::condition_variable cond;
    int count = 0;
    static int Callback(void* context, EvPlayer_Notify_ID id, unsigned, unsigned, void*) {
      if (id != vPlayer_Notify_NotLoaded) return 0;
      NotLoaded* self = static_cast<NotLoaded*>(context);
      std::lock_guard<std::mutex> lock(self->mutex);
      ++self->count;
      self->cond.notify_all();
      return 0;
    }
    bool Wait(int seconds) {
      std::unique_lock<std::mutex> lock(mutex);
      return cond.wait_for(lock, std::chrono::seconds(seconds), [this] { return count > 0; });
    }
  } notLoaded;
  player->SetCallback(&NotLoaded::Callback, &notLoaded);
  // The TLS front end's port speaks no plain RTMP.
  std::string url = "rtmp://127.0.0.1:" + std::to_string(nginx.tls_port()) + "/live/room";
  std::wstring wide(url.begin(), url.end());
  std::wstring none(1, 0);
  ASSERT_TRUE(player->PlayVideo(&wide[0], vPlayer_Type_RTMP, &none[0], 0));
  ASSERT_TRUE(notLoaded.Wait(60));
  EXPECT_EQ(kCmdIdle, player->threadCmd());
  player->Stop();
  player->ReleaseVPlayer();
}

}  // namespace
}  // namespace zorvik
