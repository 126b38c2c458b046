// The live transcoder's threads: the caller feeding, a second thread
// changing the turn angle, the decoder's and the encoder's threads, and
// CloseShadowMe racing the last pictures.
#include <atomic>
#include <thread>

#include "gtest/gtest.h"
#include "zorvik/playback/minime_imp.h"
#include "zorvik/playback/tests/minime_fixture.h"

namespace zorvik {
namespace {

using testing::MakeSource;
using testing::Probe;
using testing::ProbedStream;
using testing::ScratchDir;
using testing::Source;
using testing::Wide;

TEST(MinimeConcurrencyTest, ZoomChangesFromAnotherThreadWhileFeedingAndClosing) {
  ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  Source source;
  ASSERT_TRUE(MakeSource(dir, "race", 640, 360, 3.0, &source));
  const std::string out = dir.File("race.mp4");
  std::wstring wide = Wide(out);
  IShadowMe* shadow = CreateShadowMe2(320, 180, 300, 2, true, true, nullptr, nullptr, &wide[0], true);
  ASSERT_NE(shadow, nullptr);
  std::atomic<bool> done{false};
  std::atomic<int> changes{0};
  std::thread changer([&] {
    const unsigned angles[] = {90, 180, 270, 0, 45};
    for (unsigned i = 0; !done.load() && i < 300; ++i) {
      const unsigned angle = angles[i % 5];
      EXPECT_EQ(shadow->SetVideoZoomRect(0, 0, 640, 360, angle), angle != 45);
      changes.fetch_add(1);
      std::this_thread::yield();
    }
  });
  EXPECT_EQ(testing::FeedSource(shadow, source), 0);
  done = true;
  changer.join();
  shadow->CloseShadowMe();
  EXPECT_GT(changes.load(), 0);
  EXPECT_EQ(CMinime::m_nInstanceCount.load(), 0);
  ProbedStream video;
  ASSERT_TRUE(Probe(out, "v", &video));
  EXPECT_EQ(video.width, 320);
  EXPECT_EQ(video.height, 180);
  EXPECT_GT(video.frames, 0);
}

TEST(MinimeConcurrencyTest, TwoTranscodersShareTheProcessWideCounters) {
  ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  Source source;
  ASSERT_TRUE(MakeSource(dir, "pair", 640, 360, 2.0, &source));
  auto run = [&](const std::string& name) {
    std::wstring wide = Wide(dir.File(name));
    IShadowMe* shadow = CreateShadowMe2(320, 180, 300, 2, true, true, nullptr, nullptr, &wide[0], true);
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(testing::FeedSource(shadow, source), 0);
    shadow->CloseShadowMe();
  };
  std::thread first(run, "a.mp4");
  std::thread second(run, "b.mp4");
  first.join();
  second.join();
  for (const char* name : {"a.mp4", "b.mp4"}) {
    ProbedStream video;
    ASSERT_TRUE(Probe(dir.File(name), "v", &video)) << name;
    EXPECT_GT(video.frames, 0) << name;
  }
}

}  // namespace
}  // namespace zorvik
