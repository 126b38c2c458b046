// The live transcoder end to end: streams made by ffmpeg go in, the MP4
// file is read back by ffprobe and ffmpeg.
#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>

#include "gtest/gtest.h"
#include "testing/support/mount_namespace.h"
#include "zorvik/foundation/tests/log_test_support.h"
#include "zorvik/playback/minime.h"
#include "zorvik/playback/tests/minime_fixture.h"

namespace zorvik {
namespace {

using testing::DecodeLuma;
using testing::MakeSource;
using testing::Probe;
using testing::ProbedStream;
using testing::RunCommand;
using testing::ScratchDir;
using testing::SmallDisk;
using testing::Source;
using testing::Wide;
using testing_support::LineSink;

int CountLogged(LineSink& sink, const std::string& text) {
  int count = 0;
  for (const std::string& line : sink.Lines()) count += line.find(text) != std::string::npos;
  return count;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The brightest luma of columns [0, left) and [right, width).
int BarPeak(const std::vector<uint8_t>& luma, int width, int height, int left, int right) {
  int peak = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (x < left || x >= right) peak = std::max<int>(peak, luma[static_cast<size_t>(y) * width + x]);
    }
  }
  return peak;
}

// Whether those columns are black.
bool PillarBoxed(const std::vector<uint8_t>& luma, int width, int height, int left, int right) {
  return BarPeak(luma, width, height, left, right) <= 4;
}

class MinimeStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLogSink(&m_sink);
    ASSERT_FALSE(m_dir.path().empty());
  }
  void TearDown() override { SetLogSink(nullptr); }

  IShadowMe* Create(const std::string& path) {
    m_out = Wide(path);
    return CreateShadowMe2(640, 360, 400, 2, true, true, nullptr, nullptr, &m_out[0], true);
  }

  LineSink m_sink;
  ScratchDir m_dir;
  std::wstring m_out;
};

TEST_F(MinimeStreamTest, TranscodesTenSecondsAgainstFfmpeg) {
  Source source;
  ASSERT_TRUE(MakeSource(m_dir, "src", 1280, 720, 10.0, &source));
  ASSERT_EQ(source.video.size(), 240u);
  const std::string out = m_dir.File("out.mp4");
  IShadowMe* shadow = Create(out);
  ASSERT_NE(shadow, nullptr);
  EXPECT_EQ(testing::FeedSource(shadow, source, nullptr, true), 0);
  shadow->CloseShadowMe();

  ProbedStream video;
  ASSERT_TRUE(Probe(out, "v", &video));
  EXPECT_EQ(video.codec, "h264");
  EXPECT_EQ(video.width, 640);
  EXPECT_EQ(video.height, 360);
  EXPECT_EQ(video.frames, 240);
  EXPECT_NEAR(video.duration, 10.0, 0.1);
  ProbedStream audio;
  ASSERT_TRUE(Probe(out, "a", &audio));
  EXPECT_EQ(audio.codec, "aac");
  EXPECT_EQ(audio.sampleRate, 48000);
  EXPECT_EQ(audio.channels, 2);
  EXPECT_NEAR(audio.duration, 10.0, 0.1);

  std::string errors;
  EXPECT_EQ(RunCommand("ffmpeg -v error -i " + out + " -f null - 2>&1", &errors), 0);
  EXPECT_EQ(errors, "");

  // SSIM against ffmpeg's own scaling of the source.
  std::string ssim;
  ASSERT_EQ(RunCommand("ffmpeg -v info -i " + out + " -i " + source.h264Path +
                           " -lavfi \"[1:v]scale=640:360[ref];[0:v][ref]ssim\" -f null - 2>&1",
                       &ssim),
            0);
  std::smatch match;
  ASSERT_TRUE(std::regex_search(ssim, match, std::regex("All:([0-9.]+)"))) << ssim;
  const double all = std::stod(match[1]);
  EXPECT_GE(all, 0.9);
  printf("[ FIGURE   ] SSIM against ffmpeg's scaling of the source: %.4f\n", all);
}

// Printed figure, nothing asserted on speed: the same input fed as fast as
// the transcoder takes it, beside ffmpeg doing the same job.
TEST_F(MinimeStreamTest, RealTimeFactorBesideFfmpeg) {
  Source source;
  ASSERT_TRUE(MakeSource(m_dir, "rt", 1280, 720, 10.0, &source));
  const std::string out = m_dir.File("rt.mp4");
  const auto start = std::chrono::steady_clock::now();
  IShadowMe* shadow = Create(out);
  ASSERT_NE(shadow, nullptr);
  EXPECT_EQ(testing::FeedSource(shadow, source), 0);
  shadow->CloseShadowMe();
  const double ours = Seconds(start);
  ProbedStream video;
  ASSERT_TRUE(Probe(out, "v", &video));

  const auto ffStart = std::chrono::steady_clock::now();
  ASSERT_EQ(RunCommand("ffmpeg -v error -y -i " + source.h264Path + " -vf scale=640:360 -c:v libx264 -b:v 400k " +
                           m_dir.File("ff.mp4") + " 2>&1",
                       nullptr),
            0);
  const double theirs = Seconds(ffStart);
  printf("[ FIGURE   ] 10 s of 1280x720 at 24 fps to 640x360 at 400 kbps (with audio): transcoder %.2f s "
         "(%.1fx real time, %d of 240 pictures written), ffmpeg -vf scale=640:360 -c:v libx264 -b:v 400k "
         "%.2f s (%.1fx real time)\n",
         ours, 10.0 / ours, video.frames, theirs, 10.0 / theirs);
}

TEST_F(MinimeStreamTest, TurnsPicturesAfterTheMarkedUnit) {
  Source source;
  ASSERT_TRUE(MakeSource(m_dir, "turn", 1280, 720, 3.0, &source));
  ASSERT_EQ(source.video.size(), 72u);
  const std::string out = m_dir.File("turn.mp4");
  IShadowMe* shadow = Create(out);
  ASSERT_NE(shadow, nullptr);
  const size_t marked = 30;
  testing::FeedSource(shadow, source, [&](size_t unit) {
    if (unit == marked + 1) {
      EXPECT_FALSE(shadow->SetVideoZoomRect(0, 0, 1280, 720, 45));
      EXPECT_TRUE(shadow->SetVideoZoomRect(0, 0, 1280, 720, 90));
    }
  });
  shadow->CloseShadowMe();
  EXPECT_EQ(CountLogged(m_sink, "apply video prop"), 1);
  EXPECT_EQ(CountLogged(m_sink, "more than one video prop are applicable"), 0);

  std::vector<std::vector<uint8_t>> pictures;
  ASSERT_TRUE(DecodeLuma(out, 640, 360, &pictures));
  ASSERT_EQ(pictures.size(), source.video.size());
  // The turned column is 202 wide at 219..421 (2-aligned 218..422); the
  // bars are checked in the macroblocks that hold no picture, clear of the
  // deblocking at their edges.
  for (size_t i = 0; i < pictures.size(); ++i) {
    const bool boxed = PillarBoxed(pictures[i], 640, 360, 200, 440);
    EXPECT_EQ(boxed, i > marked) << "picture " << i << ", bar peak " << BarPeak(pictures[i], 640, 360, 200, 440);
  }
}

TEST_F(MinimeStreamTest, OnlyTheLaterOfTwoChangesBeforeAPictureApplies) {
  Source source;
  ASSERT_TRUE(MakeSource(m_dir, "two", 1280, 720, 2.0, &source));
  const std::string out = m_dir.File("two.mp4");
  IShadowMe* shadow = Create(out);
  ASSERT_NE(shadow, nullptr);
  testing::FeedSource(shadow, source, [&](size_t unit) {
    if (unit == 10) {
      EXPECT_TRUE(shadow->SetVideoZoomRect(0, 0, 1280, 720, 90));
      EXPECT_TRUE(shadow->SetVideoZoomRect(0, 0, 1280, 720, 180));
    }
  });
  shadow->CloseShadowMe();
  EXPECT_EQ(CountLogged(m_sink, "more than one video prop are applicable"), 1);
  EXPECT_EQ(CountLogged(m_sink, "apply video prop"), 1);
  EXPECT_EQ(CountLogged(m_sink, "apply video prop: (0,0,1280,720), angle: 180"), 1);
  std::vector<std::vector<uint8_t>> pictures;
  ASSERT_TRUE(DecodeLuma(out, 640, 360, &pictures));
  ASSERT_EQ(pictures.size(), source.video.size());
  for (size_t i = 0; i < pictures.size(); ++i) {
    EXPECT_FALSE(PillarBoxed(pictures[i], 640, 360, 200, 440)) << "picture " << i;
  }
}

TEST_F(MinimeStreamTest, FullHdStreamLogsTheNewSizeAndKeepsTheOutputSize) {
  Source source;
  ASSERT_TRUE(MakeSource(m_dir, "hd", 1920, 1080, 2.0, &source));
  const std::string out = m_dir.File("hd.mp4");
  IShadowMe* shadow = Create(out);
  ASSERT_NE(shadow, nullptr);
  EXPECT_EQ(testing::FeedSource(shadow, source), 0);
  shadow->CloseShadowMe();
  EXPECT_EQ(CountLogged(m_sink, "resolution is changed (1280x720)->(1920x1080)"), 1);
  EXPECT_EQ(CountLogged(m_sink, "create ClrCvt, InSize:(1920,1080), OutSize:(640,360)"), 1);
  ProbedStream video;
  ASSERT_TRUE(Probe(out, "v", &video));
  EXPECT_EQ(video.width, 640);
  EXPECT_EQ(video.height, 360);
  EXPECT_EQ(video.frames, static_cast<int>(source.video.size()));
}

struct DiskFullLog {
  std::atomic<int> calls{0};
  std::atomic<int> diskFull{0};
  std::atomic<unsigned> value{0};
  std::atomic<unsigned> third{1};
  std::atomic<bool> nullLast{false};
};

void OnShadowMe(void* context, EShadowMe_Notify_ID id, unsigned value, unsigned third, void* last) {
  auto* log = static_cast<DiskFullLog*>(context);
  log->calls.fetch_add(1);
  if (id == SHADOWME_NOTIFY_DISK_FULL) {
    log->diskFull.fetch_add(1);
    log->value = value;
    log->third = third;
    log->nullLast = last == nullptr;
  }
}

TEST_F(MinimeStreamTest, FullDiskReachesTheCallbackOnce) {
  SmallDisk disk(m_dir.File("disk"), 1024);
  if (!disk.mounted() && disk.error() == EPERM && vx_testing::RanInMountNamespace()) return;
  ASSERT_TRUE(disk.mounted()) << strerror(disk.error());
  Source source;
  ASSERT_TRUE(MakeSource(m_dir, "full", 1280, 720, 10.0, &source));
  // Leave 256 KiB: a few seconds at 2000 kbps fill it, whatever the
  // encoder makes of the picture.
  {
    std::ofstream filler(m_dir.File("disk/filler"), std::ios::binary);
    const std::string block(768 * 1024, 'x');
    filler.write(block.data(), static_cast<std::streamsize>(block.size()));
    ASSERT_TRUE(filler.good());
  }
  const std::string out = m_dir.File("disk/full.mp4");
  m_out = Wide(out);
  IShadowMe* shadow = CreateShadowMe2(640, 360, 2000, 2, true, true, nullptr, nullptr, &m_out[0], true);
  ASSERT_NE(shadow, nullptr);
  DiskFullLog log;
  shadow->SetShadowMeCallback(&OnShadowMe, &log);
  int audioRefusedAfterFull = 0;
  int audioFedAfterFull = 0;
  size_t a = 0;
  for (size_t v = 0; v < source.video.size(); ++v) {
    const int64_t vt = static_cast<int64_t>(v) * testing::kVideoPeriod24;
    std::vector<uint8_t> unit = source.video[v].bytes;
    shadow->FeedH264(unit.data(), static_cast<unsigned>(unit.size()), vt);
    for (; a < source.audio.size() && static_cast<int64_t>(a) * testing::kAacPeriod48k <= vt; ++a) {
      const bool full = log.diskFull.load() > 0;
      std::vector<uint8_t> frame = source.audio[a];
      const bool took = shadow->FeedAAC(frame.data(), static_cast<unsigned>(frame.size()),
                                        static_cast<int64_t>(a) * testing::kAacPeriod48k);
      if (full) {
        ++audioFedAfterFull;
        audioRefusedAfterFull += !took;
      }
    }
  }
  shadow->CloseShadowMe();
  EXPECT_EQ(log.diskFull.load(), 1);
  EXPECT_EQ(log.value.load(), 112u);
  EXPECT_EQ(log.third.load(), 0u);
  EXPECT_TRUE(log.nullLast.load());
  ASSERT_GT(audioFedAfterFull, 0);
  EXPECT_EQ(audioRefusedAfterFull, audioFedAfterFull);
}

}  // namespace
}  // namespace zorvik
