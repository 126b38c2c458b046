/*
 * Checks which pixels a frame shows after cropping and who holds references to them. Source
 * pictures are filled with a pattern that depends on position, so comparing bytes against a window
 * of the source proves the offset and the size together. The other tests follow the reference
 * counts of the picture and of the frame's buffer as frames and buffers come and go. Pictures from
 * MakePicture carry one reference that the test gives back at its end.
 */
#include "vxrtc_client/video/video_frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vxrtc_client/tests/line_sink.h"

namespace vxrtc_client {
namespace {

using vxrtc::PlatformPixelBuffer;

// Every byte tells its plane, row and column apart from its neighbours'.
uint8_t Pattern(int plane, int row, int column) {
  // Plane 0, row 1, column 2 gives 0 + 7 + 6 + 0 = 13, and the same place in plane 1 gives 84.
  // Sums above 255 wrap. Without the product term, a window 3 rows too low and 7 columns too far
  // left would hold the same bytes.
  return static_cast<uint8_t>(plane * 71 + row * 7 + column * 3 + (row * column) / 5);
}

// Returns a picture with one reference, which the caller must release.
PlatformPixelBuffer* MakePicture(uint32_t format, int width, int height) {
  PlatformPixelBuffer* picture = PlatformPixelBuffer::Create(format, width, height);
  for (int p = 0; p < picture->PlaneCount(); ++p) {
    for (int r = 0; r < picture->PlaneRows(p); ++r) {
      uint8_t* row = picture->PlaneData(p) + static_cast<ptrdiff_t>(r) * picture->PlaneStride(p);
      // Runs over the stride and not the width, so padding bytes at the end of a row are filled
      // too.
      for (int c = 0; c < picture->PlaneStride(p); ++c) row[c] = Pattern(p, r, c);
    }
  }
  return picture;
}

// Rows of `bytes` bytes of a plane, starting at (row, column) of the source.
void ExpectWindow(const PlatformPixelBuffer& source, int plane, int row, int column, const uint8_t* data,
                  int stride, int bytes, int rows) {
  for (int r = 0; r < rows; ++r) {
    const uint8_t* expected = source.PlaneData(plane) + static_cast<ptrdiff_t>(row + r) * source.PlaneStride(plane) + column;
    // Source and result may have different strides, so rows are compared one at a time and only
    // over their visible bytes. A failed ASSERT leaves this helper, not the test that called it.
    ASSERT_EQ(0, std::memcmp(expected, data + static_cast<ptrdiff_t>(r) * stride, bytes))
        << "plane " << plane << " row " << r;
  }
}

// One planar case: the size asked for, the size expected, the luma offset of the window in the
// source, and whether the too-large warning is due.
struct PlanarCrop {
  int wishWidth, wishHeight;
  int width, height;  // of the result
  int dx, dy;
  bool warned;
};

TEST(VideoFrameCrop, PlanarWindowsOfA640x480Picture) {
  // A wish that is too large is scaled down to fit, keeping its aspect, and then centred. For
  // 480x640 the height is limited to 480, the width becomes 480 * 480 / 640 = 360, and dx = (640 -
  // 360) / 2 = 140. For 2000x1990 the width is 480 * 2000 / 1990 = 482, cut down from 482.4, and
  // dx is 79.
  const PlanarCrop cases[] = {
      {640, 360, 640, 360, 0, 60, false},    // rows 60..419
      {1280, 720, 640, 360, 0, 60, true},    // fitted, same rows
      {480, 640, 360, 480, 140, 0, true},    // portrait wish
      {320, 240, 320, 240, 160, 120, false},
      {2000, 1990, 482, 480, 79, 0, true},   // a wide wish fitted to the height
  };
  PlatformPixelBuffer* source = MakePicture(vxrtc::kPixelFormatI420, 640, 480);
  for (const PlanarCrop& c : cases) {
    SCOPED_TRACE(std::to_string(c.wishWidth) + "x" + std::to_string(c.wishHeight));
    testing::LineSink log;
    AVFoundationVideoFrame frame(source, c.wishWidth, c.wishHeight);
    ASSERT_EQ(c.width, frame.width());
    ASSERT_EQ(c.height, frame.height());
    EXPECT_EQ(c.warned ? 1 : 0, log.Count("[Warning] The crop size is larger than the input pixelbuffer size. "
                                          "Refine widthCrop = " + std::to_string(c.width) +
                                          ", heightCrop = " + std::to_string(c.height)));
    // A real crop lives in a picture of its own, unlike the whole-picture case in the next test.
    EXPECT_NE(source, frame.native_handle());
    EXPECT_EQ(vxrtc::kPixelFormatI420, frame.native_handle()->format());
    ExpectWindow(*source, 0, c.dy, c.dx, frame.DataY(), frame.StrideY(), c.width, c.height);
    // Chroma has half the size in both directions, so its offset is half the luma offset, rounded
    // down: with a width of 482 the luma starts at column 79 and the chroma at (640 - 482) / 4 =
    // 39.
    ExpectWindow(*source, 1, (480 - c.height) / 4, (640 - c.width) / 4, frame.DataU(), frame.StrideU(), c.width / 2,
                 c.height / 2);
    ExpectWindow(*source, 2, (480 - c.height) / 4, (640 - c.width) / 4, frame.DataV(), frame.StrideV(), c.width / 2,
                 c.height / 2);
    EXPECT_EQ(nullptr, frame.Data());
    EXPECT_EQ(0, frame.Stride());
  }
  source->Release();
}

TEST(VideoFrameCrop, WholePictureSharesThePixelBuffer) {
  PlatformPixelBuffer* source = MakePicture(vxrtc::kPixelFormatI420, 640, 480);
  {
    AVFoundationVideoFrame frame(source, 640, 480);
    EXPECT_EQ(source, frame.native_handle());
    EXPECT_EQ(source->DataY(), frame.DataY());
    // One reference belongs to the test and one to the frame; the second is gone after the block.
    EXPECT_EQ(2, source->RetainCount());
  }
  EXPECT_EQ(1, source->RetainCount());
  source->Release();
}

struct PackedCrop {
  uint32_t format;
  int width, height;
  int dx;  // pixels
};

TEST(VideoFrameCrop, PackedWindowsKeepChromaPairs) {
  // The centred offset is (640 - width) / 2. In formats where two pixels share chroma it is
  // lowered to an even column: 301 gives 169 and then 168, 101 gives 269 and then 268. BGRA keeps
  // 269.
  const PackedCrop cases[] = {
      {vxrtc::kPixelFormat2vuy, 300, 200, 170},
      {vxrtc::kPixelFormat2vuy, 301, 200, 168},  // 169 would split a pair
      {vxrtc::kPixelFormatYuvs, 101, 51, 268},
      {vxrtc::kPixelFormatBGRA, 101, 51, 269},   // no pairs in 32-bit pixels
  };
  for (const PackedCrop& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    PlatformPixelBuffer* source = MakePicture(c.format, 640, 480);
    AVFoundationVideoFrame frame(source, c.width, c.height);
    ASSERT_EQ(c.width, frame.width());
    ASSERT_EQ(c.height, frame.height());
    EXPECT_EQ(c.format, frame.native_handle()->format());
    EXPECT_EQ(nullptr, frame.DataY());
    EXPECT_EQ(0, frame.StrideY());
    const int bpp = c.format == vxrtc::kPixelFormatBGRA ? 4 : 2;
    // An odd width still needs its last pair whole: 301 pixels take 151 pairs of 4 bytes, 604
    // bytes.
    const int bytes = bpp == 2 ? (c.width + 1) / 2 * 4 : c.width * bpp;
    // Only columns are bound to pairs. The row offset is plainly halved, so a height of 51 starts
    // at row 214.
    ExpectWindow(*source, 0, (480 - c.height) / 2, c.dx * bpp, frame.Data(), frame.Stride(), bytes, c.height);
    source->Release();
  }
}

// Four ways to end without a buffer: a two-plane source to crop, a width of 0, no source to crop,
// and no picture to wrap. The frames stay usable and answer with zeros and null pointers.
TEST(VideoFrameCrop, UnreadableSourcesGiveAFrameWithoutBuffer) {
  PlatformPixelBuffer* nv12 = MakePicture(vxrtc::kPixelFormat420f, 64, 48);
  AVFoundationVideoFrame twoPlanes(nv12, 32, 24);
  AVFoundationVideoFrame noPixels(nv12, 0, 24);
  AVFoundationVideoFrame noSource(nullptr, 32, 24);
  AVFoundationVideoFrame noWrap(nullptr);
  for (const AVFoundationVideoFrame* frame : {&twoPlanes, &noPixels, &noSource, &noWrap}) {
    EXPECT_EQ(0, frame->width());
    EXPECT_EQ(0, frame->height());
    EXPECT_EQ(nullptr, frame->DataY());
    EXPECT_EQ(nullptr, frame->DataU());
    EXPECT_EQ(nullptr, frame->DataV());
    EXPECT_EQ(nullptr, frame->Data());
    EXPECT_EQ(nullptr, frame->native_handle());
    EXPECT_EQ(nullptr, frame->GetVideoFrameBuffer());
  }
  nv12->Release();
}

TEST(VideoFrameBuffer, BufferFromNativeIsANewBufferOverTheSamePixels) {
  PlatformPixelBuffer* packed = MakePicture(vxrtc::kPixelFormat2vuy, 64, 48);
  // Declared outside the block because it has to outlive the frame it was made from.
  vxrtc::VideoFrameBuffer* copy;
  {
    AVFoundationVideoFrame frame(packed);
    vxrtc::VideoFrameBuffer* own = frame.GetVideoFrameBuffer();
    copy = own->GetBufferFromNative(vxrtc::kVideoI420);
    ASSERT_NE(nullptr, copy);
    EXPECT_NE(own, copy);
    EXPECT_EQ(packed, copy->native_handle());
    // The three holders are the test, the frame's own buffer and the new buffer.
    EXPECT_EQ(3, packed->RetainCount());
    // GetVideoFrameBuffer added a reference for the caller. Release returns how many are left,
    // here the one of the frame.
    EXPECT_EQ(1, own->Release());  // the frame's reference stays
  }
  auto* buffer = static_cast<AVFoundationVideoFrameBuffer*>(copy);
  // Asking for I420 converted nothing: the pixels are still packed, so there is no luma plane and
  // Data gives the bytes.
  EXPECT_EQ(nullptr, buffer->DataY());
  EXPECT_EQ(0, buffer->StrideU());
  EXPECT_EQ(packed->PlaneData(0), buffer->Data());
  EXPECT_EQ(packed->PlaneStride(0), buffer->Stride());
  EXPECT_EQ(64, buffer->width());
  // The frame and its buffer are gone, leaving the test and the copy as holders.
  EXPECT_EQ(2, packed->RetainCount());
  EXPECT_EQ(0, copy->Release());
  EXPECT_EQ(1, packed->RetainCount());
  packed->Release();
}

TEST(VideoFrameBuffer, KeptBufferOutlivesItsFrame) {
  PlatformPixelBuffer* planar = MakePicture(vxrtc::kPixelFormatI420, 32, 16);
  vxrtc::VideoFrameBuffer* kept;
  {
    AVFoundationVideoFrame frame(planar);
    frame.set_timestamp(90000);
    frame.set_userId(7);
    frame.set_frameDeviceType(vxrtc::kFrameDeviceDesktop);
    frame.set_rotation(vxrtc::kVideoRotation_90);
    EXPECT_EQ(90000u, frame.transport_frame_id());
    EXPECT_EQ(7u, frame.userId());
    // The reference taken here keeps the buffer, and through it the picture, alive after the frame
    // is destroyed.
    kept = frame.GetVideoFrameBuffer();
  }
  EXPECT_EQ(planar->DataY(), kept->DataY());
  EXPECT_EQ(planar->StrideV(), kept->StrideV());
  // This was the last reference, so the buffer goes and gives its hold on the picture back.
  EXPECT_EQ(0, kept->Release());
  EXPECT_EQ(1, planar->RetainCount());
  planar->Release();
}

}  // namespace
}  // namespace vxrtc_client
