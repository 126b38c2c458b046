#include "vxrtc/api/pixel_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using vxrtc::PlatformPixelBuffer;

struct GeometryCase {
  uint32_t format;
  int width, height;
  int planes;
  int rowBytes[3];
  int rows[3];
};

// Odd sizes: chroma rounds up.
const GeometryCase kGeometry[] = {
    {vxrtc::kPixelFormatBGRA, 7, 5, 1, {28, 0, 0}, {5, 0, 0}},
    {vxrtc::kPixelFormat32ARGB, 7, 5, 1, {28, 0, 0}, {5, 0, 0}},
    {vxrtc::kPixelFormat420f, 7, 5, 2, {7, 8, 0}, {5, 3, 0}},
    {vxrtc::kPixelFormatI420, 7, 5, 3, {7, 4, 4}, {5, 3, 3}},
    {vxrtc::kPixelFormat2vuy, 7, 5, 1, {16, 0, 0}, {5, 0, 0}},
    {vxrtc::kPixelFormatYuvs, 7, 5, 1, {16, 0, 0}, {5, 0, 0}},
    {vxrtc::kPixelFormatI420, 1, 1, 3, {1, 1, 1}, {1, 1, 1}},
    {vxrtc::kPixelFormat420f, 129, 3, 2, {129, 130, 0}, {3, 2, 0}},
};

TEST(PixelBufferTest, PlaneGeometryOfEachFormat) {
  for (const GeometryCase& c : kGeometry) {
    SCOPED_TRACE(testing::Message() << std::hex << c.format << std::dec << " " << c.width << "x" << c.height);
    PlatformPixelBuffer* buffer = PlatformPixelBuffer::Create(c.format, c.width, c.height);
    ASSERT_NE(nullptr, buffer);
    EXPECT_EQ(c.format, buffer->format());
    ASSERT_EQ(c.planes, buffer->PlaneCount());
    for (int i = 0; i < c.planes; ++i) {
      EXPECT_EQ(c.rows[i], buffer->PlaneRows(i));
      EXPECT_GE(buffer->PlaneStride(i), c.rowBytes[i]);
      EXPECT_EQ(0, buffer->PlaneStride(i) % 64);
      EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(buffer->PlaneData(i)) % 64);
      // The last byte of every row is writable (ASan checks the block).
      for (int row = 0; row < c.rows[i]; ++row) {
        buffer->PlaneData(i)[row * buffer->PlaneStride(i) + c.rowBytes[i] - 1] = 0xAB;
      }
    }
    EXPECT_EQ(nullptr, buffer->PlaneData(c.planes));
    EXPECT_EQ(0, buffer->PlaneStride(-1));
    buffer->Release();
  }
}

TEST(PixelBufferTest, RefusesUnknownFormatsAndSizes) {
  EXPECT_EQ(nullptr, PlatformPixelBuffer::Create(vxrtc::PixelFormatCode('R', 'G', 'B', 'A'), 4, 4));
  EXPECT_EQ(nullptr, PlatformPixelBuffer::Create(vxrtc::kPixelFormatBGRA, 0, 4));
  EXPECT_EQ(nullptr, PlatformPixelBuffer::Create(vxrtc::kPixelFormatBGRA, 4, -1));
  EXPECT_EQ(nullptr, PlatformPixelBuffer::Create(vxrtc::kPixelFormatBGRA, PlatformPixelBuffer::kMaxDimension + 1, 4));
}

void CountRelease(void* context) { ++*static_cast<int*>(context); }

TEST(PixelBufferTest, WrappedMemoryIsReleasedByTheLastReference) {
  uint8_t y[6 * 4];
  uint8_t uv[8 * 2];
  uint8_t* planes[] = {y, uv};
  int strides[] = {6, 8};
  int released = 0;
  PlatformPixelBuffer* buffer =
      PlatformPixelBuffer::Wrap(vxrtc::kPixelFormat420f, 5, 4, planes, strides, CountRelease, &released);
  ASSERT_NE(nullptr, buffer);
  EXPECT_EQ(uv, buffer->PlaneData(1));
  EXPECT_EQ(8, buffer->PlaneStride(1));
  EXPECT_EQ(2, buffer->PlaneRows(1));
  buffer->Retain();
  EXPECT_EQ(2, buffer->RetainCount());
  buffer->Release();
  EXPECT_EQ(0, released);
  buffer->Release();
  EXPECT_EQ(1, released);
}

TEST(PixelBufferTest, WrapRefusesStridesShorterThanARow) {
  uint8_t y[64], uv[64];
  uint8_t* planes[] = {y, uv};
  int strides[] = {5, 5};  // the chroma row of width 5 needs 6 bytes
  int released = 0;
  EXPECT_EQ(nullptr, PlatformPixelBuffer::Wrap(vxrtc::kPixelFormat420f, 5, 4, planes, strides, CountRelease, &released));
  EXPECT_EQ(0, released);
}

}  // namespace
