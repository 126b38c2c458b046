// Annotation strokes: scaling into canvas coordinates, growth of the
// arrays, the paint pass's box and what it leaves untouched, undo and clear.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "vxrtc/api/pixel_buffer.h"
#include "zorvik/capture/stroker.h"
#include "zorvik/foundation/image_context.h"
#include "zorvik/foundation/kernel_log.h"
#include "zorvik/foundation/tests/log_test_support.h"

namespace {

using vxrtc::PlatformPixelBuffer;

struct BufferRef {
  explicit BufferRef(int width, int height)
      : buffer(PlatformPixelBuffer::Create(vxrtc::kPixelFormatBGRA, width, height)) {
    for (int row = 0; row < height; ++row) std::memset(Row(row), 0, width * 4);
  }
  ~BufferRef() { buffer->Release(); }
  uint8_t* Row(int row) const { return buffer->PlaneData(0) + static_cast<size_t>(row) * buffer->PlaneStride(0); }
  // Alpha of the pixel x from the left, y up from the bottom.
  int Alpha(int x, int y) const { return Row(buffer->height() - 1 - y)[x * 4 + 3]; }
  int Covered(int threshold = 128) const {
    int n = 0;
    for (int y = 0; y < buffer->height(); ++y) {
      for (int x = 0; x < buffer->width(); ++x) n += Alpha(x, y) >= threshold;
    }
    return n;
  }
  PlatformPixelBuffer* buffer;
};

class StrokerTest : public ::testing::Test {
 protected:
  void SetUp() override { SetLogSink(&m_sink); }
  void TearDown() override { SetLogSink(nullptr); }
  int Count(const std::string& text) {
    int n = 0;
    for (const std::string& line : m_sink.Lines()) n += line.find(text) != std::string::npos;
    return n;
  }
  zorvik::testing_support::LineSink m_sink;
  CIContext m_context{nullptr};
};

TEST_F(StrokerTest, PointsAreScaledFromDisplayToCanvas) {
  BufferRef target(1280, 720);
  CStroker stroker(false);
  stroker.SetParam(nullptr, target.buffer, 1280, 720, true);
  stroker.SetDispSize(640, 360);
  EXPECT_EQ(1, Count("[CStroker: SetDispSize to 640x360"));
  stroker.MoveTo(10, 20);
  stroker.LineTo(639, 359);
  ASSERT_EQ(2u, stroker.m_nPointCount);
  EXPECT_EQ(20, stroker.m_points[0].x);
  EXPECT_EQ(40, stroker.m_points[0].y);
  EXPECT_EQ(1278, stroker.m_points[1].x);
  EXPECT_EQ(718, stroker.m_points[1].y);
  EXPECT_EQ(10, stroker.m_points[0].width);
  EXPECT_EQ(255u, stroker.m_points[0].colour);
  int x = 3, y = 3;
  stroker.TranslateXY(x, y);
  EXPECT_EQ(6, x);
  EXPECT_EQ(6, y);

  // Zero sizes stand for 1280 x 720.
  stroker.SetDispSize(0, 0);
  stroker.SetParam(nullptr, nullptr, 0, 0, false);
  EXPECT_EQ(1280, stroker.m_nDispWidth);
  EXPECT_EQ(720, stroker.m_nDispHeight);
  EXPECT_EQ(1280, stroker.m_nCanvasWidth);
  EXPECT_EQ(720, stroker.m_nCanvasHeight);
  EXPECT_EQ(2u, stroker.m_nPointCount);
}

TEST_F(StrokerTest, FarPointsAreClampedIntoSixteenBits) {
  CStroker stroker(false);
  stroker.SetDispSize(640, 360);
  stroker.MoveTo(20000, -20000);
  stroker.LineTo(-2000000000, 2000000000);
  EXPECT_EQ(32767, stroker.m_points[0].x);
  EXPECT_EQ(-32768, stroker.m_points[0].y);
  EXPECT_EQ(-32768, stroker.m_points[1].x);
  EXPECT_EQ(32767, stroker.m_points[1].y);
  stroker.SetPen(0x00FF00, 0x12345);
  stroker.LineTo(1, 1);
  EXPECT_EQ(0x2345, stroker.m_points[2].width);
}

TEST_F(StrokerTest, ArraysDoubleWhenFull) {
  CStroker stroker(false);
  for (int i = 0; i < 1023; ++i) stroker.MoveTo(i, i);
  EXPECT_EQ(1024u, stroker.m_strokes.size());
  EXPECT_EQ(0, Count("[CStroker] Stroke count extend to"));
  stroker.MoveTo(5, 5);
  EXPECT_EQ(2048u, stroker.m_strokes.size());
  EXPECT_EQ(2048u, stroker.m_points.size());
  EXPECT_EQ(1, Count("[CStroker] Stroke count extend to 2048"));
  EXPECT_EQ(1, Count("[CStroker] point count extend to 2048"));
  EXPECT_EQ(1024u, stroker.m_nStrokeCount);
  EXPECT_EQ(1023u, stroker.m_strokes[1023]);
  for (int i = 0; i < 2000; ++i) stroker.LineTo(i, 1);
  EXPECT_EQ(4096u, stroker.m_points.size());
  EXPECT_EQ(1, Count("[CStroker] point count extend to 4096"));
  EXPECT_EQ(3024u, stroker.m_nPointCount);
  EXPECT_EQ(1999, stroker.m_points[3023].x);
}

TEST_F(StrokerTest, OneClickPaintsARoundDot) {
  BufferRef target(200, 200);
  CStroker stroker(false);
  stroker.SetParam(nullptr, target.buffer, 200, 200, true);
  stroker.SetDispSize(200, 200);
  stroker.SetPen(0x0000FF, 20);
  stroker.MoveTo(100, 100);
  ASSERT_TRUE(stroker.AppendStrokeToPB(&m_context, false));
  const double expected = M_PI * 10 * 10;
  const int covered = target.Covered();
  std::printf("dot of width 20: %d pixels, pi r^2 = %.1f\n", covered, expected);
  EXPECT_NEAR(expected, covered, expected * 0.05) << "pixels " << covered;
  // Round, not square: the box's corners stay clear, its centre and edges
  // are painted.
  EXPECT_EQ(0, target.Alpha(91, 91));
  EXPECT_EQ(255, target.Alpha(100, 100));
  EXPECT_EQ(255, target.Alpha(100, 108));
  // Colour 0x0000FF is red: bytes B, G, R, A.
  const uint8_t* pixel = target.Row(99) + 100 * 4;
  EXPECT_EQ(0, pixel[0]);
  EXPECT_EQ(255, pixel[2]);
}

TEST_F(StrokerTest, IncrementalPassTouchesOnlyTheGrownBox) {
  BufferRef target(320, 240);
  // Every byte a pattern, so blending leaves a trace wherever it happens.
  std::mt19937 random(7);
  for (int row = 0; row < 240; ++row) {
    for (int i = 0; i < 320 * 4; ++i) target.Row(row)[i] = static_cast<uint8_t>(random() & 0x7F);
  }
  CStroker stroker(false);
  stroker.SetParam(nullptr, target.buffer, 320, 240, true);
  stroker.SetDispSize(320, 240);
  stroker.SetPen(0xFFFFFF, 8);
  stroker.MoveTo(20, 30);
  stroker.LineTo(60, 40);
  ASSERT_TRUE(stroker.AppendStrokeToPB(&m_context, false));
  EXPECT_FALSE(stroker.AppendStrokeToPB(&m_context, false)) << "nothing new";
  std::vector<uint8_t> before(target.buffer->size());
  std::memcpy(before.data(), target.buffer->PlaneData(0), before.size());

  stroker.LineTo(100, 70);
  ASSERT_TRUE(stroker.AppendStrokeToPB(&m_context, false));
  // The new segment from (60, 40) to (100, 70), grown by 8 / 2 + 1.
  const int x0 = 55, x1 = 105, y0 = 35, y1 = 75;
  int changedInside = 0;
  for (int y = 0; y < 240; ++y) {
    const int row = 239 - y;
    for (int x = 0; x < 320; ++x) {
      const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
      for (int b = 0; b < 4; ++b) {
        const size_t at = static_cast<size_t>(row) * target.buffer->PlaneStride(0) + x * 4 + b;
        const bool same = before[at] == target.buffer->PlaneData(0)[at];
        if (!inside) {
          ASSERT_TRUE(same) << "x " << x << " y " << y;
        }
        changedInside += !same;
      }
    }
  }
  EXPECT_GT(changedInside, 100);
  EXPECT_EQ(255, target.Alpha(80, 55));
  EXPECT_EQ(3u, stroker.m_nPaintedPoints);
  EXPECT_EQ(1u, stroker.m_nPaintedStrokes);
}

TEST_F(StrokerTest, StrokeAtTheCornerKeepsRowAndColumnZero) {
  BufferRef target(64, 64);
  CStroker stroker(false);
  stroker.SetParam(nullptr, target.buffer, 64, 64, true);
  stroker.SetDispSize(64, 64);
  stroker.MoveTo(0, 0);
  stroker.LineTo(10, 0);
  ASSERT_TRUE(stroker.AppendStrokeToPB(&m_context, false));
  EXPECT_GT(target.Alpha(0, 0), 0);
  EXPECT_EQ(255, target.Alpha(5, 0));
  EXPECT_EQ(0, target.Alpha(40, 40));
}

TEST_F(StrokerTest, PassRefusals) {
  BufferRef target(64, 64);
  CStroker stroker(false);
  stroker.MoveTo(10, 10);
  EXPECT_FALSE(stroker.AppendStrokeToPB(&m_context, true)) << "no bitmap or target";
  stroker.SetParam(nullptr, target.buffer, 64, 64, true);
  EXPECT_FALSE(stroker.AppendStrokeToPB(nullptr, true)) << "no context";
  // A box wholly beyond the canvas: nothing blended, marks still advanced.
  stroker.SetDispSize(64, 64);
  stroker.Clear();
  stroker.MoveTo(500, 500);
  stroker.LineTo(70, 500);
  EXPECT_FALSE(stroker.AppendStrokeToPB(&m_context, true));
  EXPECT_EQ(2u, stroker.m_nPaintedPoints);
  EXPECT_EQ(0, stroker.m_nPaintState);
  EXPECT_EQ(0, target.Covered(1));
  // Not a 'BGRA' buffer: refused with a line.
  PlatformPixelBuffer* yuv = PlatformPixelBuffer::Create(vxrtc::kPixelFormatI420, 64, 64);
  stroker.SetParam(nullptr, yuv, 64, 64, true);
  yuv->Release();
  stroker.MoveTo(1, 1);
  EXPECT_FALSE(stroker.AppendStrokeToPB(&m_context, true));
  EXPECT_EQ(1, Count("[CStroker] Error! target is not a 32-bit BGRA buffer"));
}

TEST_F(StrokerTest, UndoAndClear) {
  enum Op { kMove, kLine, kUndo, kClear, kPass, kRedraw };
  const struct {
    const char* name;
    bool bitmap;
    std::vector<Op> ops;
    unsigned strokes;
    unsigned points;
    int state;
    bool passResult;  // of the last kPass or kRedraw
  } kCases[] = {
      {"undo of two strokes", true, {kMove, kLine, kLine, kMove, kLine, kUndo}, 1, 3, 2, false},
      {"undo of nothing", true, {kUndo}, 0, 0, 2, false},
      {"undo without bitmap", false, {kMove, kLine, kUndo}, 1, 2, 1, false},
      {"clear", true, {kMove, kLine, kMove, kClear}, 0, 0, 2, false},
      {"after clear a plain pass paints nothing", true, {kMove, kClear, kMove, kLine, kPass}, 1, 2, 2, false},
      {"after clear a full pass paints", true, {kMove, kClear, kMove, kLine, kRedraw}, 1, 2, 0, true},
      {"after undo a full pass paints the rest", true, {kMove, kLine, kMove, kUndo, kRedraw}, 1, 2, 0, true},
      {"new points after a pass", true, {kMove, kPass, kLine}, 1, 2, 1, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    BufferRef target(128, 128);
    CStroker stroker(false);
    if (c.bitmap) stroker.SetParam(nullptr, target.buffer, 128, 128, true);
    stroker.SetDispSize(128, 128);
    bool result = false;
    int n = 0;
    for (Op op : c.ops) {
      ++n;
      switch (op) {
        case kMove:
          stroker.MoveTo(10 * n, 10);
          break;
        case kLine:
          stroker.LineTo(10 * n, 40);
          break;
        case kUndo:
          stroker.Undo();
          break;
        case kClear:
          stroker.Clear();
          break;
        case kPass:
          result = stroker.AppendStrokeToPB(&m_context, false);
          break;
        case kRedraw:
          result = stroker.AppendStrokeToPB(&m_context, true);
          break;
      }
    }
    EXPECT_EQ(c.strokes, stroker.m_nStrokeCount);
    EXPECT_EQ(c.points, stroker.m_nPointCount);
    EXPECT_EQ(c.state, stroker.m_nPaintState);
    EXPECT_EQ(c.passResult, result);
  }
}

TEST(MemcpyFastTest, CopiesTheGivenLength) {
  char to[4] = {'x', 'x', 'x', 'x'};
  memcpy_fast(to, "ab", 2);
  memcpy_fast(to + 3, nullptr, 0);
  EXPECT_EQ(std::string("abxx"), std::string(to, 4));
}

}  // namespace
