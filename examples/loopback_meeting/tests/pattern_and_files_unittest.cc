// The pieces of the loopback meeting that judge its video: the frame
// number every picture carries, its survival through the scaler, the Y4M
// files and the pairing of received with sent pictures.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "examples/loopback_meeting/options.h"
#include "examples/loopback_meeting/output_errors.h"
#include "examples/loopback_meeting/reference.h"
#include "examples/loopback_meeting/scaler.h"
#include "examples/loopback_meeting/test_pattern.h"
#include "examples/loopback_meeting/y4m_file.h"
#include "testing/media_devices/wav_speaker.h"
#include "testing/support/scratch_dir.h"

namespace loopback_meeting {
namespace {

// One folder of this program's own for every test's files.
std::string TempPath(const std::string& name) {
  // Created on the first call and shared by all later ones, so a name stands for the same file
  // throughout the program; tests must pick different names to stay apart.
  static const vx_testing::ScratchDir dir("loopback_meeting_files");
  return dir.File(name);
}

// Paints, scales and reads back each number at each size pair. Equal sizes go through the scaler
// as well, so that path is covered too.
TEST(TestPatternTest, FrameNumberReadsBackAtEverySizeTheEngineSends) {
  struct Case {
    int width, height;
    int scaled_width, scaled_height;
  };
  // The 192x108 case is the tightest: blocks are 6 pixels wide and the band 6 rows high, which
  // leaves 4 columns and 4 rows per block to average.
  const Case cases[] = {{640, 360, 640, 360}, {1280, 720, 1280, 720}, {640, 360, 320, 180},
                        {640, 360, 192, 108}, {1280, 720, 640, 360}};
  for (const Case& c : cases) {
    // 0 and 0xFFFF make one half all black and the other all white, 0xA5A5 mixes the bits, and 1
    // and 0xFFFF check the lowest bit and the full 16-bit range.
    for (uint32_t n : {0u, 1u, 299u, 0xA5A5u, 0xFFFFu}) {
      const I420Picture sent = PaintPattern(c.width, c.height, n);
      I420Picture got;
      // ScaleI420 takes its target size from these two fields, so they must be set before the
      // call.
      got.width = c.scaled_width;
      got.height = c.scaled_height;
      const int cw = (c.width + 1) / 2;
      ASSERT_TRUE(ScaleI420(sent.y.data(), c.width, sent.u.data(), cw, sent.v.data(), cw, c.width, c.height, &got));
      EXPECT_EQ(ReadFrameNumber(got.y.data(), got.width, got.width, got.height), static_cast<int>(n))
          << c.width << "x" << c.height << " -> " << c.scaled_width << "x" << c.scaled_height << " n=" << n;
    }
  }
}

TEST(TestPatternTest, DamagedOrForeignPicturesHaveNoNumber) {
  I420Picture p = PaintPattern(640, 360, 77);
  // One block of the number flipped: the complement no longer matches.
  for (int r = 0; r < 22; ++r) {
    // Block 15 carries the lowest bit of the number. 77 is odd, so the block is white; 255 - 235 =
    // 20 reads as black, which turns the number into 76 beside the complement of 77.
    for (int c = 20 * 15; c < 20 * 16; ++c) p.y[r * 640 + c] = 255 - p.y[r * 640 + c];
  }
  EXPECT_EQ(ReadFrameNumber(p.y.data(), 640, 640, 360), -1);
  const std::vector<uint8_t> black(640 * 360, 16);
  EXPECT_EQ(ReadFrameNumber(black.data(), 640, 640, 360), -1);
  // 40 pixels are under the minimum width of 64, so this one is refused before a sample is read.
  EXPECT_EQ(ReadFrameNumber(black.data(), 40, 40, 30), -1);
}

TEST(Y4mFileTest, WrittenPicturesReadBackAndBadFilesAreRefused) {
  const std::string path = TempPath("round_trip.y4m");
  {
    // The inner scope destroys the writer before the reader opens the same file.
    Y4mWriter writer(path, 320, 180, 30);
    ASSERT_TRUE(writer.ok());
    EXPECT_TRUE(writer.Write(PaintPattern(320, 180, 5)));
    EXPECT_TRUE(writer.Write(PaintPattern(320, 180, 6)));
    // A picture of another size than the writer's is refused and not counted. The read back below
    // also shows that it left nothing in the file.
    EXPECT_FALSE(writer.Write(PaintPattern(640, 360, 7)));
    EXPECT_EQ(writer.frames(), 2);
  }
  Y4mReader reader(path);
  ASSERT_TRUE(reader.ok()) << reader.error();
  I420Picture p;
  for (int n : {5, 6}) {
    ASSERT_TRUE(reader.Next(&p));
    EXPECT_EQ(p.y, PaintPattern(320, 180, n).y);
    EXPECT_EQ(p.v, PaintPattern(320, 180, n).v);
  }
  // A false return with an empty error is how the reader marks a clean end, in contrast to the cut
  // file further down.
  EXPECT_FALSE(reader.Next(&p));
  EXPECT_TRUE(reader.error().empty());

  const std::string bad = TempPath("bad.y4m");
  // Each header is wrong in one way: no Y4M signature, a width of zero, a chroma format other than
  // 4:2:0, and an excessive width.
  for (const char* text : {"not a y4m\n", "YUV4MPEG2 W0 H10 F30:1\n", "YUV4MPEG2 W16 H16 C444\n",
                           "YUV4MPEG2 W99999 H16\n"}) {
    FILE* f = std::fopen(bad.c_str(), "wb");
    std::fputs(text, f);
    std::fclose(f);
    EXPECT_FALSE(Y4mReader(bad).ok()) << text;
  }
  FILE* f = std::fopen(bad.c_str(), "wb");
  // The header is good, so opening succeeds and the fault shows only in Next: a 16x16 frame needs
  // 256 + 64 + 64 = 384 bytes, and 5 are there.
  std::fputs("YUV4MPEG2 W16 H16\nFRAME\nshort", f);
  std::fclose(f);
  Y4mReader cut(bad);
  ASSERT_TRUE(cut.ok());
  EXPECT_FALSE(cut.Next(&p));
  EXPECT_EQ(cut.error(), "frame cut short");
}

// /dev/full takes every write and fails it with ENOSPC, as a full disk does.
TEST(OutputFilesTest, AFullDiskIsReportedWithTheSystemsReason) {
  const std::string kFull = "/dev/full";
  const std::string kReason = ErrnoText(ENOSPC);
  {
    Y4mWriter writer(kFull, 320, 180, 30);
    // At 320x180 a picture has 57600 + 2 * 14400 = 86400 bytes, too many to sit in the stream's
    // buffer, so the write itself meets the error.
    EXPECT_FALSE(writer.Write(PaintPattern(320, 180, 1)));
    EXPECT_FALSE(writer.ok());
    EXPECT_EQ(writer.frames(), 0);
    EXPECT_EQ(writer.error(), kReason);
    // The failure sticks: later writes and Close fail too, and the error checked above is the
    // system's reason from the first one.
    EXPECT_FALSE(writer.Write(PaintPattern(320, 180, 2)));
    EXPECT_FALSE(writer.Close());
  }
  {
    // Small enough to stay in the stream's buffer: only closing finds out.
    Y4mWriter writer(kFull, 2, 2, 30);
    EXPECT_TRUE(writer.Write(PaintPattern(2, 2, 1)));
    EXPECT_FALSE(writer.Close());
    EXPECT_EQ(writer.error(), kReason);
  }
  OutputErrors errors;
  vx_testing::WavSpeaker::Options options;
  options.path = kFull;
  // The callback holds a reference to errors, which is declared before the speaker and so outlives
  // it.
  options.on_write_error = [&](const std::string& reason) { errors.Report(kFull, reason); };
  vx_testing::WavSpeaker speaker(options);
  EXPECT_FALSE(speaker.Close());
  EXPECT_EQ(errors.ReasonFor(kFull), kReason);
  // The first reason for a path is kept, as later failures often only follow from it. The repeat
  // adds no entry, while the other path does, hence two in all.
  errors.Report(kFull, "a later failure");
  errors.Report("/elsewhere", "another");
  ASSERT_EQ(errors.all().size(), 2u);
  EXPECT_EQ(errors.all()[0].second, kReason);
}

TEST(ReferenceTest, PairsNumberedPicturesWithTheScaledPattern) {
  const std::string received = TempPath("received.y4m");
  {
    Y4mWriter writer(received, 320, 180, 30);
    I420Picture scaled;
    scaled.width = 320;
    scaled.height = 180;
    // Stands for a picture sent by a 640x360 camera and scaled down to 320x180 on its way, which
    // MakeReference has to reproduce.
    const I420Picture sent = PaintPattern(640, 360, 42);
    ASSERT_TRUE(ScaleI420(sent.y.data(), 640, sent.u.data(), 320, sent.v.data(), 320, 640, 360, &scaled));
    ASSERT_TRUE(writer.Write(scaled));
    I420Picture black = scaled;
    // Only the luma is blackened, since the number is read from that plane alone. This picture
    // must count in frames but not in paired.
    std::fill(black.y.begin(), black.y.end(), 16);
    ASSERT_TRUE(writer.Write(black));
  }
  ReferenceResult result;
  std::string error;
  ASSERT_TRUE(MakeReference(received, 640, 360, TempPath("kept.y4m"), TempPath("sent.y4m"), &result, &error))
      << error;
  EXPECT_EQ(result.frames, 2);
  EXPECT_EQ(result.paired, 1);
  Y4mReader kept(TempPath("kept.y4m")), sent(TempPath("sent.y4m"));
  I420Picture a, b;
  ASSERT_TRUE(kept.Next(&a));
  ASSERT_TRUE(sent.Next(&b));
  // Exact equality can be asked for because both pictures come from the same pattern and the same
  // ScaleI420 call, and Y4M stores samples uncompressed.
  EXPECT_EQ(a.y, b.y);
  // The black picture must have left no entry in the output either.
  EXPECT_FALSE(sent.Next(&b));
  // A missing input fails before any picture is counted; the result is reused here because its
  // counts are no longer checked.
  EXPECT_FALSE(MakeReference(TempPath("missing.y4m"), 640, 360, TempPath("k.y4m"), TempPath("s.y4m"), &result,
                             &error));
}

// The whole error text is compared, so a refusal for the wrong reason fails the test as well.
TEST(OptionsTest, BadOptionsAreRefusedWithTheirName) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"--participants", "9"}, "bad value '9' for --participants"},
      {{"--participants", "2.5"}, "bad value '2.5' for --participants"},
      {{"--seconds", "0"}, "bad value '0' for --seconds"},
      {{"--resolution", "800x600"}, "bad value '800x600' for --resolution"},
      {{"--loss", "101"}, "bad value '101' for --loss"},
      {{"--delay", "-5"}, "bad value '-5' for --delay"},
      {{"--bandwidth", "8"}, "bad value '8' for --bandwidth"},
      {{"--out", ""}, "bad value '' for --out"},
      {{"--impaired-for", "-1"}, "bad value '-1' for --impaired-for"},
      {{"--seconds"}, "option --seconds needs a value"},
      {{"--frobnicate", "1"}, "unknown option --frobnicate"},
      {{"stray"}, "unexpected argument stray"},
  };
  for (const Case& c : cases) {
    // Fresh for each case, so that nothing set by one parse carries over to the next.
    Options options;
    std::string error;
    EXPECT_FALSE(ParseOptions(c.args, &options, &error)) << c.error;
    EXPECT_EQ(error, c.error);
  }
  Options options;
  std::string error;
  // Values differ from one another wherever a mix-up between options could go unnoticed, except
  // the two options given 3. --help takes no value and does not stop the others from being stored.
  ASSERT_TRUE(ParseOptions({"--participants", "3", "--resolution", "1280x720", "--loss", "5", "--bandwidth", "300",
                            "--seconds", "7", "--impaired-for", "3", "--help"},
                           &options, &error));
  EXPECT_EQ(options.participants, 3);
  EXPECT_EQ(options.width, 1280);
  EXPECT_EQ(options.height, 720);
  EXPECT_EQ(options.loss_percent, 5);
  EXPECT_EQ(options.bandwidth_kbps, 300);
  EXPECT_EQ(options.seconds, 7);
  EXPECT_EQ(options.impaired_seconds, 3);
  EXPECT_TRUE(options.help);
}

}  // namespace
}  // namespace loopback_meeting
