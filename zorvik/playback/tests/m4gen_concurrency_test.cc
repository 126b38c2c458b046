// Video and audio fed from their own threads while a third asks for passes,
// with an audio queue small enough to be replaced while passes drain it.
// The audio leads (the video feeder starts when it is done): audio behind the
// video would be padded with silence when its segment closes, and real audio
// later arriving behind that silence is dropped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "zorvik/playback/m4gen.h"
#include "zorvik/playback/tests/media_fixtures.h"
#include "zorvik/playback/tests/mp4_file_reader.h"

namespace zorvik {
namespace {

using testing::BoxRef;
using testing::Mp4FileReader;

TEST(M4GenConcurrencyTest, FeedersAndPassesShareTheQueues) {
  testing::ScratchDir dir;
  ASSERT_TRUE(dir.Valid());
  const std::string path = dir.Path("out.mp4");
  std::wstring wide(path.begin(), path.end());
  IM4GenLive* generator = CreateM4GenLive(320, 240, 24, 100, 48000, 2, 16, 1, &wide[0]);
  ASSERT_NE(nullptr, generator);
  constexpr int kVideoFrames = 120;  // five groups of 24, 5 s
  constexpr int kAudioFrames = 180;  // 3.84 s
  std::thread audio([&] {
    // 180 of these outgrow the 17,280-byte ring a 1 kbps queue starts with.
    std::vector<uint8_t> frame = testing::AdtsFrame(200);
    for (int i = 0; i < kAudioFrames; ++i) EXPECT_TRUE(generator->FeedAudio(frame.data(), 207, i * 213333LL));
  });
  std::thread flusher([&] {
    for (int i = 0; i < 20; ++i) generator->MuxPendingData();
  });
  std::thread video([&] {
    audio.join();
    for (int i = 0; i < kVideoFrames; ++i) {
      std::vector<uint8_t> au = testing::AccessUnit(i % 24 == 0, 300);
      EXPECT_TRUE(generator->FeedVideo(au.data(), static_cast<uint32_t>(au.size()), i * 416667LL));
    }
  });
  video.join();
  flusher.join();
  generator->ReleaseM4GenLive();

  FILE* stream = fopen(path.c_str(), "rb");
  ASSERT_NE(nullptr, stream);
  Mp4FileReader file(stream);
  fclose(stream);
  ASSERT_TRUE(file.Valid());
  const BoxRef* videoSizes = file.Find("moov/trak/mdia/minf/stbl/stsz", 0);
  const BoxRef* audioSizes = file.Find("moov/trak/mdia/minf/stbl/stsz", 1);
  ASSERT_TRUE(videoSizes && audioSizes);
  EXPECT_EQ(static_cast<uint32_t>(kVideoFrames), file.U32(file.Body(*videoSizes) + 4));
  uint32_t real = 0;
  for (uint32_t i = 0; i < file.U32(file.Body(*audioSizes) + 4); ++i)
    real += file.U32(file.Body(*audioSizes) + 8 + 4 * i) == 200;
  EXPECT_EQ(static_cast<uint32_t>(kAudioFrames), real);
}

}  // namespace
}  // namespace zorvik
