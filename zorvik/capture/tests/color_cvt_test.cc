/*
 * Tests the colour converters from the outside: a frame is built in memory, a converter is
 * constructed for one pair of sizes, strides and formats, and the bytes it writes are compared
 * with expected values. Those come from arithmetic in the tests, from ScalerModel, which
 * recomputes the NV12 scaler sample by sample, or from the ffmpeg program run through
 * FfmpegOracle. Construction reports through a bool pointer while some format pairs are refused
 * only by Convert, so both results are tested. Log lines go to the fixture's LineSink, where
 * Logged looks for the reason of a refusal or the geometry chosen.
 */
#include "zorvik/capture/color_cvt.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "zorvik/foundation/kernel_log.h"
#include "zorvik/foundation/tests/log_test_support.h"

namespace zorvik {
namespace {

using testing_support::LineSink;

// Matches by substring, so a test may give just the telling part of a message. The tests do not
// clear the sink between steps, so the text has to be specific enough that an earlier step's line
// cannot satisfy a later check.
bool Logged(LineSink& sink, const std::string& text) {
  for (const std::string& line : sink.Lines()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

// Bytes of a luma plane followed by its half-height chroma plane, both with the same stride. An
// odd height rounds the chroma rows up: stride 8 and height 5 give 8 * (5 + 3) = 64. The cast
// comes first so that the product is formed in size_t.
size_t NV12Size(int stride, int height) { return static_cast<size_t>(stride) * (height + (height + 1) / 2); }

class ColorCvtTest : public ::testing::Test {
 protected:
  // The sink is installed before the test body constructs a converter, because constructors log
  // too. TearDown resets it while m_sink is still alive, so the global setting does not outlast
  // the object it points to.
  void SetUp() override { SetLogSink(&m_sink); }
  void TearDown() override { SetLogSink(nullptr); }
  LineSink m_sink;
};

struct FitCase {
  int srcW, srcH;
  const char* line;
  // Inclusive bounds of the fitted picture in destination luma coordinates. For 640x480 into
  // 1280x720 the height limits the size: 720 * 640 / 480 = 960 columns, centred from (1280 - 960)
  // / 2 = 160 up to 1119.
  int firstCol, lastCol, firstRow, lastRow;
};

// Only the fitted area of the destination is written by the NV12 scaler.
TEST_F(ColorCvtTest, KeepAspectFitsInsideBars) {
  const FitCase cases[] = {
      {1280, 720, "KeepAR==false for same aspect ratio", 0, 1279, 0, 719},
      {640, 480, "pillarbox mode, new left: 160, orig dst width: 1280, new dst width: 960", 160, 1119, 0, 719},
      {1280, 544, "letterbox mode, new top: 88, orig dst height: 720, new dst height: 544", 0, 1279, 88, 631},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.line);
    bool ok = false;
    CColorCvt cvt(c.srcW, c.srcH, c.srcW, kClrNV12, 1280, 720, 1280, kClrNV12, true, &ok, -1.0f);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(Logged(m_sink, c.line));
    // A constant source makes the expected output exact: the smoothing weights add up to 22 and
    // divide by 22, so 200 stays 200. The 7 in the destination marks the bars, which must still
    // hold it afterwards.
    std::vector<unsigned char> src(NV12Size(c.srcW, c.srcH), 200);
    std::vector<unsigned char> dst(NV12Size(1280, 720), 7);
    ASSERT_TRUE(cvt.Convert(src.data(), nullptr, dst.data(), nullptr));
    for (int y = 0; y < 720; ++y) {
      for (int x = 0; x < 1280; ++x) {
        bool inside = x >= c.firstCol && x <= c.lastCol && y >= c.firstRow && y <= c.lastRow;
        ASSERT_EQ(dst[static_cast<size_t>(y) * 1280 + x], inside ? 200 : 7) << x << "," << y;
      }
    }
    // With a null chroma pointer the chroma plane follows directly after the luma rows of the same
    // buffer, so its start is found from stride times height.
    const unsigned char* uv = dst.data() + 1280 * 720;
    for (int cy = 0; cy < 360; ++cy) {
      for (int x = 0; x < 1280; ++x) {
        // Chroma has half the rows but as many bytes per row, since a U and V pair covers two
        // columns. The row bounds are therefore halved, 88 to 631 becoming 44 to 315, while the
        // column bounds stay as they are.
        bool inside = x >= c.firstCol && x <= c.lastCol && cy >= c.firstRow / 2 && cy <= c.lastRow / 2;
        ASSERT_EQ(uv[static_cast<size_t>(cy) * 1280 + x], inside ? 200 : 7) << x << "," << cy;
      }
    }
  }
}

TEST_F(ColorCvtTest, ResultFlagRefusesWhatCannotBeBuilt) {
  // The flag is set to true before each construction, so a false afterwards can only have been
  // written by that constructor.
  bool ok = true;
  CColorCvt argb(640, 480, 640, kClrNV12, 1280, 720, 1280 * 4, kClrARGB32, true, &ok, -1.0f);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(Logged(m_sink, "[CColorCvt] Error! keep aspect ratio enabled with unsupported dstination format #2"));
  ok = true;
  // 1280x544 in 1280x720 needs bars above and below, while 640x480 needs them at the sides. The
  // two cases end in different messages, #1 and #2, so both refusals are exercised for an ARGB32
  // destination.
  CColorCvt letter(1280, 544, 1280 * 4, kClrARGB32, 1280, 720, 1280 * 4, kClrARGB32, true, &ok, -1.0f);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(Logged(m_sink, "unsupported dstination format #1"));
  ok = true;
  CColorCvt yuy2(64, 64, 128, kClrNV12, 64, 64, 128, kClrYUY2, false, &ok);
  EXPECT_FALSE(ok);
}

TEST_F(ColorCvtTest, SetROIAttrChecksAndAlignsRegions) {
  bool ok = false;
  CColorCvt cvt(200, 200, 200, kClrNV12, 200, 200, 200, kClrNV12, false, &ok);
  ASSERT_TRUE(ok);
  tagRECT whole{0, 0, 200, 200};
  // Odd edges are accepted and widened rather than refused: left and top round down, right and
  // bottom round up, so 1,1,101,101 becomes 0,0,102,102. Both forms are logged, which is how the
  // rounding is observed here.
  tagRECT odd{1, 1, 101, 101};
  // Right is an exclusive edge, so 200 is the largest value a frame 200 wide admits and 201 is the
  // first one refused.
  tagRECT wide{0, 0, 201, 200};
  tagRECT negative{-2, 0, 100, 100};
  // The regions are valid here, so the refusal can only be due to the angle; the accepted angles
  // in these tests are 0, 90, 180 and 270.
  EXPECT_FALSE(cvt.SetROIAttr(&whole, &whole, 45));
  EXPECT_TRUE(Logged(m_sink, "[CColorCvt::SetROIAttr] Error! invalid input, SrcRect:"));
  EXPECT_FALSE(cvt.SetROIAttr(nullptr, &whole, 0));
  EXPECT_FALSE(cvt.SetROIAttr(&wide, &whole, 0));
  EXPECT_TRUE(Logged(m_sink, "[CColorCvt::SetROIAttr] Error! invalid input, SrcRect(LTRB): (0,0)-(201,200)"));
  EXPECT_FALSE(cvt.SetROIAttr(&whole, &negative, 0));
  EXPECT_TRUE(Logged(m_sink, "[CColorCvt::SetROIAttr] Error! invalid input, DstRect(LTRB): (-2,0)-(100,100)"));
  EXPECT_TRUE(cvt.SetROIAttr(&odd, &whole, 0));
  EXPECT_TRUE(Logged(m_sink, "[CColorCvt::SetROIAttr] src: (1,1,101,101), dst: (0,0,200,200), angle: 0"));
  EXPECT_TRUE(Logged(m_sink, "[CColorCvt::SetROIAttr] src: (0,0,102,102), dst: (0,0,200,200) (2-aligned)"));
}

// One bright sample spreads over its neighbours by 8, 4, 4, 3, 3 of 22.
TEST_F(ColorCvtTest, ScalersSmoothWithTheirWeights) {
  const int w = 16, h = 16;
  std::vector<unsigned char> nv12(NV12Size(w, h), 0);
  // 220 is 22 * 10, so each weight shows up as ten times itself without rounding: 80 at the
  // centre, 40 left and right, 30 above and below. The diagonal neighbour stays 0 because the
  // filter is a cross, not a square.
  nv12[10 * w + 10] = 220;
  bool ok = false;
  CColorCvt same(w, h, w, kClrNV12, w, h, w, kClrNV12, false, &ok);
  ASSERT_TRUE(ok);
  std::vector<unsigned char> out(NV12Size(w, h), 99);
  ASSERT_TRUE(same.Convert(nv12.data(), nullptr, out.data(), nullptr));
  EXPECT_EQ(out[10 * w + 10], 80);
  EXPECT_EQ(out[10 * w + 9], 40);
  EXPECT_EQ(out[10 * w + 11], 40);
  EXPECT_EQ(out[9 * w + 10], 30);
  EXPECT_EQ(out[11 * w + 10], 30);
  EXPECT_EQ(out[11 * w + 11], 0);

  std::vector<unsigned char> yuy2(w * 2 * h, 0);
  // Packed rows hold luma at the even bytes, so sample 10 sits at byte 20 and its left neighbour
  // at byte 18. Byte 21 is chroma and must stay 0, which shows that luma does not leak into it.
  yuy2[10 * w * 2 + 2 * 10] = 220;
  CColorCvt packed(w, h, w * 2, kClrYUY2, w, h, w * 2, kClrYUY2, false, &ok);
  std::vector<unsigned char> packedOut(w * 2 * h, 99);
  ASSERT_TRUE(packed.Convert(yuy2.data(), nullptr, packedOut.data(), nullptr));
  EXPECT_EQ(packedOut[10 * w * 2 + 20], 80);
  EXPECT_EQ(packedOut[10 * w * 2 + 18], 40);
  EXPECT_EQ(packedOut[9 * w * 2 + 20], 30);
  EXPECT_EQ(packedOut[10 * w * 2 + 21], 0);
}

// YUY2 -> NV12 -> YUY2 keeps a frame whose row pairs share their chroma.
TEST_F(ColorCvtTest, PackedAndPlanarRoundTrip) {
  const int w = 8, h = 6;
  std::vector<unsigned char> yuy2(w * 2 * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w * 2; ++x) {
      // Odd bytes are chroma and depend on y / 2 only, so rows 0 and 1 both hold 61 at byte 1, and
      // row 2 holds 77. NV12 keeps one chroma row for two luma rows; if the pairs differed, the
      // way back could not restore them. The largest value is 107, so nothing wraps.
      yuy2[y * w * 2 + x] = static_cast<unsigned char>(x % 2 ? 60 + (y / 2) * 16 + x : 20 + y * 10 + x);
    }
  }
  bool ok = false;
  CColorCvt toNV12(w, h, w * 2, kClrYUY2, w, h, w, kClrNV12, false, &ok);
  ASSERT_TRUE(ok);
  CColorCvt back(w, h, w, kClrNV12, w, h, w * 2, kClrYUY2, false, &ok);
  std::vector<unsigned char> nv12(NV12Size(w, h)), again(w * 2 * h);
  ASSERT_TRUE(toNV12.Convert(yuy2.data(), nullptr, nv12.data(), nullptr));
  ASSERT_TRUE(back.Convert(nv12.data(), nullptr, again.data(), nullptr));
  // Exact equality also shows that no smoothing takes place between these formats at equal size,
  // since the values differ from sample to sample.
  EXPECT_EQ(again, yuy2);
}

// A uniform source region inside a distinct frame: the stored region decides
// which source samples reach the destination.
TEST_F(ColorCvtTest, SourceRegionSelectsSamples) {
  bool ok = false;
  CColorCvt cvt(200, 200, 200, kClrNV12, 50, 50, 50, kClrNV12, false, &ok);
  ASSERT_TRUE(ok);
  std::vector<unsigned char> src(NV12Size(200, 200), 10);
  for (int y = 100; y < 200; ++y)
    for (int x = 100; x < 200; ++x) src[static_cast<size_t>(y) * 200 + x] = 90;
  // The region is inset by 2 from the bright square, which starts at 100. The filter looks one
  // sample to each side, so even the first position, 102, reads only bright neighbours and the
  // result is exactly 90. Chroma is still 10 everywhere, hence only the 50 * 50 luma bytes are
  // checked.
  tagRECT region{102, 102, 198, 198};
  tagRECT dstWhole{0, 0, 50, 50};
  ASSERT_TRUE(cvt.SetROIAttr(&region, &dstWhole, 0));
  std::vector<unsigned char> dst(NV12Size(50, 50), 0);
  ASSERT_TRUE(cvt.Convert(src.data(), nullptr, dst.data(), nullptr));
  for (int i = 0; i < 50 * 50; ++i) ASSERT_EQ(dst[i], 90) << i;

  // The same region given at construction; one beyond the frame falls back
  // to the whole frame.
  CColorCvt given(200, 200, 200, kClrNV12, 50, 50, 50, kClrNV12, false, &ok, -1.0f, true, &region, nullptr);
  std::fill(dst.begin(), dst.end(), 0);
  ASSERT_TRUE(given.Convert(src.data(), nullptr, dst.data(), nullptr));
  EXPECT_EQ(dst[0], 90);
  tagRECT beyond{0, 0, 300, 300};
  CColorCvt outside(200, 200, 200, kClrNV12, 50, 50, 50, kClrNV12, false, &ok, -1.0f, true, &beyond, nullptr);
  ASSERT_TRUE(outside.Convert(src.data(), nullptr, dst.data(), nullptr));
  // The previous conversion left 90 here, so a 10 proves that sampling now starts at the frame's
  // own corner. The last sample maps to 49 * 200 / 50 = 196, inside the bright square, and stays
  // 90.
  EXPECT_EQ(dst[0], 10);
  EXPECT_EQ(dst[49 * 50 + 49], 90);
}

TEST_F(ColorCvtTest, RGB24ToARGB32FlipsAndKeysAlpha) {
  const int w = 6, h = 4;
  std::vector<unsigned char> src(w * 3 * h);
  // The factor 7 shares no divisor with 256, so the 72 bytes all differ even after wrapping, and a
  // pixel taken from the wrong place cannot pass by chance.
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<unsigned char>(i * 7 + 3);
  bool ok = false;
  CColorCvt same(w, h, w * 3, kClrRGB24, w, h, w * 4, kClrARGB32, false, &ok);
  ASSERT_TRUE(ok);
  std::vector<unsigned char> dst(w * 4 * h);
  // The last argument false means a bottom-up source: destination row y comes from source row h -
  // 1 - y. Without scaling the added alpha byte is 255.
  ASSERT_TRUE(same.Convert2(src.data(), nullptr, dst.data(), nullptr, false));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < 3; ++c) ASSERT_EQ(dst[(y * w + x) * 4 + c], src[((h - 1 - y) * w + x) * 3 + c]);
      ASSERT_EQ(dst[(y * w + x) * 4 + 3], 255);
    }
  }
  // The false after -1.0f turns the columns round, and the true given to Convert2 keeps the row
  // order. The first destination pixel is thus the last one of the top source row, at byte 5 * 3 =
  // 15.
  CColorCvt mirrored(w, h, w * 3, kClrRGB24, w, h, w * 4, kClrARGB32, false, &ok, -1.0f, false);
  ASSERT_TRUE(mirrored.Convert2(src.data(), nullptr, dst.data(), nullptr, true));
  EXPECT_EQ(dst[0], src[(w - 1) * 3]);

  CColorCvt scaled(w, h, w * 3, kClrRGB24, 2 * w, 2 * h, 8 * w, kClrARGB32, false, &ok);
  ASSERT_TRUE(ok);
  std::vector<unsigned char> big(2 * w * 4 * 2 * h, 9);
  ASSERT_TRUE(scaled.Convert2(src.data(), nullptr, big.data(), nullptr, true));
  // When the frame is also resized the alpha byte comes out as 0 instead of 255. The buffer was
  // filled with 9, so the zeros were really written.
  for (size_t i = 3; i < big.size(); i += 4) ASSERT_EQ(big[i], 0);
}

// Upscaling: the first destination column and row repeat the source's own.
TEST_F(ColorCvtTest, BilinearUpscaleRepeatsFirstRowAndColumn) {
  const int w = 5, h = 4;
  std::vector<unsigned char> byCol(w * 4 * h), byRow(w * 4 * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < 4; ++c) {
        // The largest values are 204 by column and 191 by row, so neither ramp wraps. Each ramp
        // changes along one axis only, which lets the first column and the first row be tested
        // separately.
        byCol[(y * w + x) * 4 + c] = static_cast<unsigned char>(37 + 41 * x + c);
        byRow[(y * w + x) * 4 + c] = static_cast<unsigned char>(29 + 53 * y + c);
      }
    }
  }
  bool ok = false;
  const int dw = 13, dh = 11;
  // Through NV12 the bilinear scaler's output is seen as luma; go through
  // ARGB32 -> NV12 which scales first and converts after.
  CColorCvt cvt(w, h, w * 4, kClrARGB32, dw, dh, dw + 1, kClrNV12, false, &ok);
  ASSERT_TRUE(ok);
  CColorCvt same(w, h, w * 4, kClrARGB32, w, h, w + 1, kClrNV12, false, &ok);
  ASSERT_TRUE(ok);
  std::vector<unsigned char> big(NV12Size(dw + 1, dh)), small(NV12Size(w + 1, h));
  ASSERT_TRUE(cvt.Convert(byCol.data(), nullptr, big.data(), nullptr));
  ASSERT_TRUE(same.Convert(byCol.data(), nullptr, small.data(), nullptr));
  for (int y = 0; y < dh; ++y) ASSERT_EQ(big[y * (dw + 1)], small[0]) << y;
  // The second column has to differ already; otherwise an output that never advances through the
  // source would pass the loop above.
  EXPECT_NE(big[1], small[0]);
  ASSERT_TRUE(cvt.Convert(byRow.data(), nullptr, big.data(), nullptr));
  ASSERT_TRUE(same.Convert(byRow.data(), nullptr, small.data(), nullptr));
  for (int x = 0; x < dw; ++x) ASSERT_EQ(big[x], small[0]) << x;
  EXPECT_NE(big[dw + 1], small[0]);
}

TEST_F(ColorCvtTest, NV12ToARGBKeysOutWhite) {
  const int w = 8, h = 6;
  std::vector<unsigned char> nv12(w * h * 3 / 2, 128);
  // Chroma 128 is neutral, so luma alone sets the grey level: 255 becomes white, which gets alpha
  // 0, and 16, the black level of limited range, becomes 0 with alpha 255.
  std::fill(nv12.begin(), nv12.begin() + w * h, 255);
  std::vector<unsigned char> argb(w * h * 4, 1);
  CColorCvt::CvtNV12ToARGB(nv12.data(), argb.data(), w, h);
  for (int i = 0; i < w * h; ++i) {
    ASSERT_EQ(argb[i * 4 + 3], 0);
    ASSERT_EQ(argb[i * 4], 255);
  }
  std::fill(nv12.begin(), nv12.begin() + w * h, 16);
  CColorCvt::CvtNV12ToARGB(nv12.data(), argb.data(), w, h);
  EXPECT_EQ(argb[0], 0);
  EXPECT_EQ(argb[3], 255);
}

TEST_F(ColorCvtTest, PreShrinksOnlyLargeYUY2Sources) {
  bool ok = false;
  // A 1920x1080 YUY2 source passes through an inner frame of half the width and height, still
  // YUY2, so its stride is 960 * 2 = 1920. The 1280x720 source further down gets no such step.
  CColorCvt2 big(1920, 1080, 3840, kClrYUY2, 640, 360, 640, kClrNV12, false, &ok);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(big.PreShrinks());
  EXPECT_EQ(big.InnerWidth(), 960);
  EXPECT_EQ(big.InnerHeight(), 540);
  EXPECT_TRUE(Logged(m_sink, "InterProc:1, Src(1920x1080:3840, 2), Inn(960x540:1920, 2), Dst(640x360:640, 3)"));
  std::vector<unsigned char> src(3840 * 1080);
  // Four bytes describe two pixels: luma 100 twice, with chroma 90 and 160. As the whole frame has
  // one colour, shrinking cannot change it, and the ARGB32 check at the end can reuse the buffer.
  for (size_t i = 0; i < src.size(); i += 4) {
    src[i] = 100;
    src[i + 1] = 90;
    src[i + 2] = 100;
    src[i + 3] = 160;
  }
  // YUY2 -> NV12 of another size has no path.
  std::vector<unsigned char> dst(NV12Size(640, 360));
  // The constructor accepted this pair, but the inner 960x540 frame still differs in size from the
  // destination, so the refusal comes from Convert.
  EXPECT_FALSE(big.Convert(src.data(), nullptr, dst.data(), nullptr, false));

  CColorCvt2 mid(1280, 720, 2560, kClrYUY2, 640, 360, 640, kClrNV12, false, &ok);
  EXPECT_TRUE(ok);
  EXPECT_FALSE(mid.PreShrinks());
  CColorCvt2 toYuy2(1920, 1080, 3840, kClrYUY2, 640, 360, 1280, kClrYUY2, false, &ok);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(Logged(m_sink, "[CColorCvt2::CColorCvt2] Error - create m_pClrCvt failed"));
  CColorCvt2 tiny(3, 2, 9, kClrRGB24, 640, 360, 640, kClrNV12, false, &ok);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(Logged(m_sink, "[CColorCvt2::CheckFormat] Error - size too small, src(3x2), dst(640x360)"));
  // The log shows YUY2 as 2 and NV12 as 3; the raw 4 is a value that the format check does not
  // know.
  CColorCvt2 unknown(64, 64, 64, 4, 64, 64, 64, kClrNV12, false, &ok);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(Logged(m_sink, "[CColorCvt2::CheckFormat] Error - unknown format, src format:4, dst format:3"));

  // The pre-shrunk frame reaches an ARGB32 destination as the average colour.
  CColorCvt2 argb(1920, 1080, 3840, kClrYUY2, 640, 360, 2560, kClrARGB32, false, &ok);
  ASSERT_TRUE(ok);
  std::vector<unsigned char> out(640 * 360 * 4);
  ASSERT_TRUE(argb.Convert(src.data(), nullptr, out.data(), nullptr, true));
  // The reference converts just the first two pixels of the same source without resizing. A
  // difference of 1 is allowed, as the two routes may round differently.
  CColorCvt direct(2, 1, 4, kClrYUY2, 2, 1, 8, kClrARGB32, false, &ok);
  std::vector<unsigned char> one(8);
  ASSERT_TRUE(direct.Convert(src.data(), nullptr, one.data(), nullptr));
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(out[c], one[c], 1);
}

struct RgbToNV12Case {
  int w, h, srcStride, dstStride;
  bool topDown;
};

// RGB24 -> NV12 without scaling into an NV12 frame of exactly the size its
// stride gives: odd widths end each chroma row with a whole pair.
TEST_F(ColorCvtTest, RGB24ToNV12KeepsWithinTheCallersStride) {
  const RgbToNV12Case cases[] = {
      {7, 5, 21, 8, false}, {1, 1, 3, 2, true}, {33, 17, 100, 34, true},
      {8, 6, 24, 8, false}, {9, 4, 27, 13, true}, {2, 3, 6, 2, false},
  };
  // A stride without room for the last pair is refused, nothing written.
  {
    bool ok = false;
    CColorCvt narrow(7, 5, 21, kClrRGB24, 7, 5, 7, kClrNV12, false, &ok);
    std::vector<unsigned char> src(21 * 5, 50), dst(NV12Size(7, 5), 1);
    EXPECT_FALSE(narrow.Convert(src.data(), nullptr, dst.data(), nullptr));
    // Counting the marker over the entire buffer shows that the refusal comes before the first
    // write, luma included.
    EXPECT_EQ(std::count(dst.begin(), dst.end(), 1), static_cast<long>(dst.size()));
  }
  for (const RgbToNV12Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " stride " + std::to_string(c.dstStride));
    std::vector<unsigned char> src(static_cast<size_t>(c.srcStride) * c.h);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<unsigned char>(i * 37 + 11);
    bool ok = false;
    CColorCvt cvt(c.w, c.h, c.srcStride, kClrRGB24, c.w, c.h, c.dstStride, kClrNV12, false, &ok);
    ASSERT_TRUE(ok);
    std::vector<unsigned char> dst(NV12Size(c.dstStride, c.h), 1);
    ASSERT_TRUE(cvt.Convert2(src.data(), nullptr, dst.data(), nullptr, c.topDown));
    // Returns the three bytes, in blue, green, red order, of the source pixel that belongs at
    // destination x, y. For a bottom-up source the row is counted from the end, so the expected
    // values follow the flip.
    auto pixel = [&](int x, int y) {
      int row = c.topDown ? y : c.h - 1 - y;
      return &src[static_cast<size_t>(row) * c.srcStride + 3 * x];
    };
    for (int y = 0; y < c.h; ++y) {
      for (int x = 0; x < c.w; ++x) {
        const unsigned char* p = pixel(x, y);
        // Fixed-point BT.601 with 15 fraction bits and limited range. White gives 255 * 28147 >>
        // 15 = 219, plus 16 = 235; black gives 16.
        int luma = ((8421 * p[2] + 16515 * p[1] + 3211 * p[0]) >> 15) + 16;
        ASSERT_EQ(dst[static_cast<size_t>(y) * c.dstStride + x], luma) << x << "," << y;
      }
    }
    const unsigned char* uv = dst.data() + static_cast<size_t>(c.dstStride) * c.h;
    for (int cy = 0; cy < (c.h + 1) / 2; ++cy) {
      for (int cx = 0; cx < (c.w + 1) / 2; ++cx) {
        int sum[3] = {0, 0, 0};
        // The last row and column are repeated when the size is odd, so four pixels are summed
        // every time and the shift by 2 stays a true average. With width 7, pair 3 reads column 6
        // twice; a 1x1 frame reads its pixel four times.
        for (int y : {2 * cy, std::min(2 * cy + 1, c.h - 1)}) {
          for (int x : {2 * cx, std::min(2 * cx + 1, c.w - 1)}) {
            for (int k = 0; k < 3; ++k) sum[k] += pixel(x, y)[k];
          }
        }
        int b = sum[0] >> 2, g = sum[1] >> 2, r = sum[2] >> 2;
        const unsigned char* pair = uv + static_cast<size_t>(cy) * c.dstStride + 2 * cx;
        // The sums can be negative and the shift rounds them downwards: pure blue gives -2326 *
        // 255 >> 15 = -19 for the second byte, hence 109. Dividing by 32768 would round towards
        // zero and give 110.
        ASSERT_EQ(pair[0], ((-4849 * r - 9535 * g + 14385 * b) >> 15) + 128) << cx << "," << cy;
        ASSERT_EQ(pair[1], ((14385 * r - 12058 * g - 2326 * b) >> 15) + 128) << cx << "," << cy;
      }
    }
  }
}

TEST_F(ColorCvtTest, RefusesPathsAndShortInput) {
  bool ok = false;
  CColorCvt rgb(64, 32, 64 * 3, kClrRGB24, 128, 72, 128, kClrNV12, true, &ok, -1.0f);
  ASSERT_TRUE(ok);
  std::vector<unsigned char> src(64 * 3 * 32), dst(NV12Size(128, 72));
  // Construction succeeded, so a caller has to check Convert as well: RGB24 to NV12 is refused
  // here once the sizes differ.
  EXPECT_FALSE(rgb.Convert(src.data(), nullptr, dst.data(), nullptr));
  EXPECT_FALSE(rgb.Convert(nullptr, nullptr, dst.data(), nullptr));
  // From here the two buffers swap roles. Both are large enough for these conversions, 13824 bytes
  // for the input and 6144 for the output, so the refusals concern the format pairs and not the
  // memory.
  CColorCvt toRgb(64, 32, 64, kClrNV12, 64, 32, 64 * 3, kClrRGB24, false, &ok);
  EXPECT_FALSE(toRgb.Convert(dst.data(), nullptr, src.data(), nullptr));
  CColorCvt yuy2(64, 32, 128, kClrYUY2, 32, 16, 32, kClrNV12, false, &ok);
  EXPECT_FALSE(yuy2.Convert(dst.data(), nullptr, src.data(), nullptr));
}

// Numbered ramps survive the 4-4-8-3-3 smoothing to within one step, so
// each destination sample shows which source sample it came from.
TEST_F(ColorCvtTest, RotationReadsSourceInTurnedOrder) {
  const int sw = 1280, sh = 720;
  std::vector<unsigned char> byRow(NV12Size(sw, sh), 128), byCol(NV12Size(sw, sh), 128);
  // The ramps rise by less than one step per sample, so neighbours differ by at most 1. One frame
  // encodes the row and the other the column, because 8 bits cannot hold both.
  auto rowValue = [](int row) { return row * 255 / 719; };
  auto colValue = [](int col) { return col * 255 / 1279; };
  for (int y = 0; y < sh; ++y) {
    for (int x = 0; x < sw; ++x) {
      byRow[static_cast<size_t>(y) * sw + x] = static_cast<unsigned char>(rowValue(y));
      byCol[static_cast<size_t>(y) * sw + x] = static_cast<unsigned char>(colValue(x));
    }
  }
  struct Turn {
    unsigned angle;
    int dw, dh;
  };
  for (Turn t : {Turn{90, 720, 1280}, Turn{180, 1280, 720}, Turn{270, 720, 1280}}) {
    SCOPED_TRACE(t.angle);
    bool ok = false;
    CColorCvt cvt(sw, sh, sw, kClrNV12, t.dw, t.dh, t.dw, kClrNV12, false, &ok);
    ASSERT_TRUE(ok);
    tagRECT src{0, 0, sw, sh};
    tagRECT dst{0, 0, t.dw, t.dh};
    ASSERT_TRUE(cvt.SetROIAttr(&src, &dst, t.angle));
    std::vector<unsigned char> outRow(NV12Size(t.dw, t.dh)), outCol(NV12Size(t.dw, t.dh));
    ASSERT_TRUE(cvt.Convert(byRow.data(), nullptr, outRow.data(), nullptr));
    ASSERT_TRUE(cvt.Convert(byCol.data(), nullptr, outCol.data(), nullptr));
    for (int y = 0; y < t.dh; ++y) {
      for (int x = 0; x < t.dw; ++x) {
        int col, row;
        if (t.angle == 90) {
          // At 90 degrees the destination corner 0,0 shows column 0 of row 719, the bottom left of
          // the source, which is a clockwise turn. At 270 it shows column 1279 of row 0. The sides
          // are swapped in the destination, so the mapping is one to one.
          col = y;
          row = sh - 1 - x;
        } else if (t.angle == 180) {
          col = sw - 1 - x;
          row = sh - 1 - y;
        } else {
          col = sw - 1 - y;
          row = x;
        }
        size_t at = static_cast<size_t>(y) * t.dw + x;
        ASSERT_NEAR(outRow[at], rowValue(row), 1) << x << "," << y;
        ASSERT_NEAR(outCol[at], colValue(col), 1) << x << "," << y;
      }
    }
  }
}

// The NV12 scaler written out sample by sample from its rules: source
// position by the angle's mapping in floating point, the 4-4-8-3-3 smoothing
// over 22 with missing neighbours replaced by the centre, chroma in pairs.
struct ScalerModel {
  int sw, sh, ss, dw, dh, ds;
  tagRECT src, dst;
  unsigned angle;

  // Maps a destination sample to its source sample. The offset within the destination region is
  // scaled and truncated: with 1920 to 1280 columns, x = 3 gives 4.5 and so column 4. Turned
  // angles count back from the exclusive edges, hence R - 1 and B - 1. The final clamp is to the
  // frame, not to the region.
  void Map(int64_t x, int64_t y, int64_t* col, int64_t* row) const {
    const int64_t L = src.left, T = src.top, R = src.right, B = src.bottom;
    const int64_t W = R - L, H = B - T, dW = dst.right - dst.left, dH = dst.bottom - dst.top;
    const double fx = static_cast<double>(x - dst.left), fy = static_cast<double>(y - dst.top);
    if (angle == 0) {
      *col = L + static_cast<int64_t>(fx * W / dW);
      *row = T + static_cast<int64_t>(H * fy / dH);
    } else if (angle == 90) {
      *col = L + static_cast<int64_t>(W * fy / dH);
      *row = B - 1 - static_cast<int64_t>(H * fx / dW);
    } else if (angle == 180) {
      *col = R - 1 - static_cast<int64_t>(fx * W / dW);
      *row = B - 1 - static_cast<int64_t>(H * fy / dH);
    } else {
      *col = R - 1 - static_cast<int64_t>(W * fy / dH);
      *row = T + static_cast<int64_t>(H * fx / dW);
    }
    *col = std::min<int64_t>(std::max<int64_t>(*col, 0), sw - 1);
    *row = std::min<int64_t>(std::max<int64_t>(*row, 0), sh - 1);
  }

  void Run(const unsigned char* in, const unsigned char* inUV, unsigned char* out, unsigned char* outUV) const {
    // The order of the arguments is left, right, centre, above, below, and the division truncates.
    // At a top left corner with centre 220 and zeros around it, left and above become 220: (880 +
    // 1760 + 660) / 22 = 150.
    auto smooth = [](int l, int r, int c, int a, int b) { return (4 * l + 4 * r + 8 * c + 3 * a + 3 * b) / 22; };
    for (int64_t y = dst.top; y < dst.bottom; ++y) {
      for (int64_t x = dst.left; x < dst.right; ++x) {
        int64_t col, row;
        Map(x, y, &col, &row);
        // Neighbours are limited by the frame, not by the source region, so samples just outside a
        // region still take part in the smoothing of its edge.
        auto at = [&](int64_t c, int64_t r) { return static_cast<int>(in[r * ss + c]); };
        const int c = at(col, row);
        out[y * ds + x] = static_cast<unsigned char>(
            smooth(col >= 1 ? at(col - 1, row) : c, col + 1 < sw ? at(col + 1, row) : c, c,
                   row >= 1 ? at(col, row - 1) : c, row + 1 < sh ? at(col, row + 1) : c));
      }
    }
    // Chroma rows are rounded up to whole pairs, so a width of 7 has 8 bytes. The row below is
    // used only while srow is under half the region height less one: for height 1080 that limit is
    // 539, so row 538 still reads row 539, and row 539 uses its centre instead.
    const int64_t rowBytes = (sw + 1) & ~1, rows = (sh + 1) / 2, belowLimit = (src.bottom - src.top) / 2 - 1;
    for (int64_t cy = dst.top / 2; cy < (dst.bottom + 1) / 2; ++cy) {
      // Pairs start on an even byte. With an odd left edge of 5 the first pair begins at 4, the
      // offset becomes -1 and the mapping may step before the region, which is why Map must clamp.
      // An odd right edge writes one byte past the luma width.
      for (int64_t bx = dst.left & ~int64_t{1}; bx < dst.right; bx += 2) {
        int64_t col, row;
        Map(bx, std::min<int64_t>(cy * 2, dst.bottom - 1), &col, &row);
        const int64_t srow = std::min<int64_t>(row / 2, rows - 1), sbyte = col & ~int64_t{1};
        for (int k = 0; k < 2; ++k) {
          // Neighbours lie two bytes apart, so U is smoothed only with U and V only with V.
          auto at = [&](int64_t b, int64_t r) { return static_cast<int>(inUV[r * ss + b]); };
          const int c = at(sbyte + k, srow);
          outUV[cy * ds + bx + k] = static_cast<unsigned char>(
              smooth(sbyte >= 2 ? at(sbyte + k - 2, srow) : c, sbyte + 2 + k < rowBytes ? at(sbyte + k + 2, srow) : c,
                     c, srow >= 1 ? at(sbyte + k, srow - 1) : c,
                     srow < belowLimit && srow + 1 < rows ? at(sbyte + k, srow + 1) : c));
        }
      }
    }
  }
};

// Repeats the rounding that SetROIAttr applies to a region, so the model works on the same edges.
// Right and bottom are held to the frame: in a frame 7 wide, a right edge of 7 rounds to 8 and
// returns to 7.
tagRECT Aligned(const tagRECT& r, int width, int height) {
  return {r.left & ~int64_t{1}, r.top & ~int64_t{1}, std::min<int64_t>((r.right + 1) & ~int64_t{1}, width),
          std::min<int64_t>((r.bottom + 1) & ~int64_t{1}, height)};
}

// Random geometries, strides, regions and angles, and the full-HD step of
// the live transcoder: the scaler's output equals the model's byte for byte,
// the bytes it must not write included.
TEST_F(ColorCvtTest, NV12ScalerMatchesItsRulesByteForByte) {
  // The fixed seed gives the same cases in each run, so a reported case number can be repeated.
  // Adding or removing a draw changes the cases that follow it.
  std::mt19937 rng(113);
  auto pick = [&](int low, int high) { return low + static_cast<int>(rng() % static_cast<unsigned>(high - low + 1)); };
  for (int i = 0; i < 160; ++i) {
    const bool fullHd = i < 2;
    ScalerModel m;
    m.sw = fullHd ? 1920 : pick(1, 90);
    m.sh = fullHd ? 1080 : pick(1, 90);
    m.dw = fullHd ? 1280 : pick(1, 90);
    m.dh = fullHd ? 720 : pick(1, 90);
    // The stride has to hold the last whole chroma pair, so an odd width is rounded up before the
    // random padding is added.
    m.ss = ((m.sw + 1) & ~1) + (fullHd ? 0 : pick(0, 5));
    m.ds = ((m.dw + 1) & ~1) + (fullHd ? 0 : pick(0, 5));
    m.angle = fullHd ? 0u : 90u * static_cast<unsigned>(pick(0, 3));
    m.src = {0, 0, m.sw, m.sh};
    m.dst = {0, 0, m.dw, m.dh};
    // 0 stands for whole frames and 2 for random regions, both set through SetROIAttr together
    // with an angle. 1 passes random regions to the constructor, which takes no angle and leaves
    // odd edges unrounded; the model is adjusted to match below.
    const int regions = fullHd ? 0 : pick(0, 2);
    if (regions > 0) {
      const int64_t l = pick(0, m.sw - 1), t = pick(0, m.sh - 1), dl = pick(0, m.dw - 1), dt = pick(0, m.dh - 1);
      m.src = {l, t, pick(static_cast<int>(l) + 1, m.sw), pick(static_cast<int>(t) + 1, m.sh)};
      m.dst = {dl, dt, pick(static_cast<int>(dl) + 1, m.dw), pick(static_cast<int>(dt) + 1, m.dh)};
    }
    SCOPED_TRACE(::testing::Message() << "case " << i << ": " << m.sw << "x" << m.sh << " -> " << m.dw << "x" << m.dh
                                      << " angle " << m.angle << " regions " << regions);
    bool ok = false;
    const bool given = regions == 1;
    tagRECT srcRegion = m.src, dstRegion = m.dst;
    CColorCvt cvt(m.sw, m.sh, m.ss, kClrNV12, m.dw, m.dh, m.ds, kClrNV12, false, &ok, -1.0f, true,
                  given ? &srcRegion : nullptr, given ? &dstRegion : nullptr);
    ASSERT_TRUE(ok);
    if (!given) {
      ASSERT_TRUE(cvt.SetROIAttr(&srcRegion, &dstRegion, m.angle));
      m.src = Aligned(m.src, m.sw, m.sh);
      m.dst = Aligned(m.dst, m.dw, m.dh);
    } else {
      m.angle = 0;
    }
    if (m.src.right <= m.src.left || m.src.bottom <= m.src.top) continue;
    // Luma and chroma are separate buffers here, so this test also covers the form of Convert with
    // its own chroma pointers.
    std::vector<unsigned char> in(static_cast<size_t>(m.ss) * m.sh), inUV(static_cast<size_t>(m.ss) * ((m.sh + 1) / 2));
    for (auto& b : in) b = static_cast<unsigned char>(rng());
    for (auto& b : inUV) b = static_cast<unsigned char>(rng());
    std::vector<unsigned char> out(static_cast<size_t>(m.ds) * m.dh, 7), outUV(static_cast<size_t>(m.ds) * ((m.dh + 1) / 2), 9);
    // The model starts from copies of the prefilled buffers. Padding and samples outside the
    // region then have to keep 7 and 9 in the converter's output too.
    std::vector<unsigned char> want = out, wantUV = outUV;
    ASSERT_TRUE(cvt.Convert(in.data(), inUV.data(), out.data(), outUV.data()));
    m.Run(in.data(), inUV.data(), want.data(), wantUV.data());
    ASSERT_TRUE(out == want);
    ASSERT_TRUE(outUV == wantUV);
  }
}

// swscale as the independent converter: BT.601, limited range.
class FfmpegOracle {
 public:
  FfmpegOracle() : m_dir(testing_support::MakeScratchDir()) {}
  // Directory removal works only on an empty directory, so both files have to go first.
  ~FfmpegOracle() {
    unlink((m_dir + "/in.raw").c_str());
    unlink((m_dir + "/out.raw").c_str());
    rmdir(m_dir.c_str());
  }
  std::vector<unsigned char> Run(const std::vector<unsigned char>& in, const char* inFormat, const char* outFormat,
                                 int w, int h, const char* filter) {
    // The stream is a temporary and is closed at the end of this statement, so the data is in the
    // file before ffmpeg opens it.
    std::ofstream(m_dir + "/in.raw", std::ios::binary)
        .write(reinterpret_cast<const char*>(in.data()), static_cast<std::streamsize>(in.size()));
    std::string cmd = "ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt " + std::string(inFormat) + " -s " +
                      std::to_string(w) + "x" + std::to_string(h) + " -i " + m_dir + "/in.raw -vf " + filter +
                      " -sws_flags bilinear+accurate_rnd+full_chroma_int -f rawvideo -pix_fmt " + outFormat + " " +
                      m_dir + "/out.raw";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream out(m_dir + "/out.raw", std::ios::binary);
    // If ffmpeg produced no file the result is empty; callers compare the sizes before they
    // compare any bytes.
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(out), std::istreambuf_iterator<char>());
  }

 private:
  std::string m_dir;
};

// The bytes are promoted to int before the subtraction, so a negative difference is handled. Zero
// means that both runs are equal.
int MaxDiff(const unsigned char* a, const unsigned char* b, size_t n) {
  int worst = 0;
  for (size_t i = 0; i < n; ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

TEST_F(ColorCvtTest, MatchesSwscaleBT601LimitedRange) {
  const int w = 320, h = 180;
  FfmpegOracle oracle;
  std::vector<unsigned char> random(w * h * 4), gradient(w * h * 4);
  std::mt19937 rng(82);
  for (auto& b : random) b = static_cast<unsigned char>(rng());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      unsigned char* p = &gradient[(y * w + x) * 4];
      p[0] = static_cast<unsigned char>(x * 255 / (w - 1));
      p[1] = static_cast<unsigned char>(y * 255 / (h - 1));
      // Red falls along the diagonal and reaches 0 in the last corner, where x + y = 498. The
      // three channels vary in different directions, smoothly enough for chroma to be compared as
      // well.
      p[2] = static_cast<unsigned char>(255 - (x + y) * 255 / (w + h - 2));
      p[3] = 255;
    }
  }
  for (size_t i = 3; i < random.size(); i += 4) random[i] = 255;
  const char* toTv = "scale=out_color_matrix=bt601:out_range=tv";
  bool ok = false;
  CColorCvt toNV12(w, h, w * 4, kClrARGB32, w, h, w, kClrNV12, false, &ok);
  ASSERT_TRUE(ok);
  std::vector<unsigned char> ours(NV12Size(w, h));

  ASSERT_TRUE(toNV12.Convert(random.data(), nullptr, ours.data(), nullptr));
  std::vector<unsigned char> theirs = oracle.Run(random, "bgra", "nv12", w, h, toTv);
  ASSERT_EQ(theirs.size(), ours.size());
  // Only luma is compared for noise. Chroma averages neighbouring pixels, and for noise the result
  // depends strongly on the filter that each side uses.
  int yDiff = MaxDiff(ours.data(), theirs.data(), w * h);
  EXPECT_LE(yDiff, 2);

  ASSERT_TRUE(toNV12.Convert(gradient.data(), nullptr, ours.data(), nullptr));
  theirs = oracle.Run(gradient, "bgra", "nv12", w, h, toTv);
  ASSERT_EQ(theirs.size(), ours.size());
  int gradY = MaxDiff(ours.data(), theirs.data(), w * h);
  int uvDiff = MaxDiff(ours.data() + w * h, theirs.data() + w * h, w * h / 2);
  EXPECT_LE(gradY, 2);
  EXPECT_LE(uvDiff, 3);

  // Back: our NV12 of the gradient beside swscale's bgra of the same NV12.
  CColorCvt toArgb(w, h, w, kClrNV12, w, h, w * 4, kClrARGB32, false, &ok);
  ASSERT_TRUE(ok);
  std::vector<unsigned char> argb(w * h * 4);
  // The buffer still holds the gradient because that frame was converted last. Both sides decode
  // these same bytes, so errors of the forward step do not count here.
  ASSERT_TRUE(toArgb.Convert(ours.data(), nullptr, argb.data(), nullptr));
  std::vector<unsigned char> ref = oracle.Run(ours, "nv12", "bgra", w, h, "scale=in_color_matrix=bt601:in_range=tv");
  ASSERT_EQ(ref.size(), argb.size());
  int rgbDiff = MaxDiff(argb.data(), ref.data(), argb.size());
  EXPECT_LE(rgbDiff, 3);
  std::printf("max diff: Y random %d, Y gradient %d, UV gradient %d, BGRA gradient %d\n", yDiff, gradY, uvDiff,
              rgbDiff);
}

}  // namespace
}  // namespace zorvik
