#include "zorvik/rtmp/frame_buf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace zorvik {
namespace {

TEST(FrameInfoQueueTest, CapacityDurationAndSecondTime) {
  CFrameInfoQueue queue(3);
  SFrameInfo info{};
  EXPECT_FALSE(queue.PeekFrontFrame(&info));
  EXPECT_EQ(0, queue.GetDataDuration());
  EXPECT_EQ(-1, queue.Peek2ndFramePTS());

  const SFrameInfo first{10, 0};
  EXPECT_TRUE(queue.EnqueueFrame(&first));
  EXPECT_EQ(100000, queue.GetDataDuration());
  EXPECT_EQ(-1, queue.Peek2ndFramePTS());
  const SFrameInfo second{20, 400000}, third{30, 800000}, fourth{40, 1200000};
  EXPECT_TRUE(queue.EnqueueFrame(&second));
  EXPECT_TRUE(queue.EnqueueFrame(&third));
  EXPECT_FALSE(queue.EnqueueFrame(&fourth));
  EXPECT_FALSE(queue.EnqueueFrame(nullptr));
  EXPECT_EQ(800000, queue.GetDataDuration());
  EXPECT_EQ(400000, queue.Peek2ndFramePTS());

  // Around the end of the record array the newest record is found behind
  // the write index.
  ASSERT_TRUE(queue.DequeueFrontFrame(&info));
  EXPECT_EQ(10u, info.uSize);
  EXPECT_TRUE(queue.EnqueueFrame(&fourth));
  EXPECT_EQ(800000, queue.GetDataDuration());
  EXPECT_TRUE(queue.DequeueFrontFrame(nullptr));
  ASSERT_TRUE(queue.PeekFrontFrame(&info));
  EXPECT_EQ(30u, info.uSize);

  queue.Reset();
  EXPECT_EQ(0u, queue.GetCount());
  EXPECT_FALSE(queue.DequeueFrontFrame(&info));
}

TEST(FrameInfoQueueTest, FramesOfOneTimeSpanNothing) {
  CFrameInfoQueue queue(4);
  const SFrameInfo same{1, 5000};
  queue.EnqueueFrame(&same);
  queue.EnqueueFrame(&same);
  EXPECT_EQ(0, queue.GetDataDuration());
}

struct InitCase {
  uint32_t fps, kbps, seconds;
  bool ok;
  uint32_t records, ringBytes;
};

TEST(FrameBufTest, InitSizesQueueAndRing) {
  const InitCase cases[] = {
      {24, 1500, 3, true, 72, 864000},      // the publisher's video buffer
      {46, 192, 10, true, 460, 368640},     // its audio buffer at 48000 Hz
      {46, 1, 90, true, 4140, 17280},       // the generator's audio at 1 kbps
      {0, 1500, 3, false, 0, 0},
      {24, 0, 3, false, 0, 0},
      {24, 0xFFFFFFFF, 0xFFFF, false, 0, 0},  // ring size beyond 32 bits
  };
  for (const InitCase& c : cases) {
    CFrameBuf buf;
    EXPECT_EQ(c.ok, buf.Init(c.fps, c.kbps, c.seconds)) << c.fps << " " << c.kbps << " " << c.seconds;
    EXPECT_EQ(c.records, buf.GetRecordCapacity());
    EXPECT_EQ(c.ringBytes, buf.GetRingSize());
  }
}

TEST(FrameBufTest, WithoutPartsEverythingRefuses) {
  CFrameBuf buf;
  uint8_t byte = 1, *data = nullptr;
  uint32_t size = 0;
  int64_t time = 0;
  EXPECT_FALSE(buf.AddFrame(&byte, 1, 0));
  EXPECT_FALSE(buf.PeekFrontFrame(&data, &size, &time));
  EXPECT_FALSE(buf.ExtendBufSize(100));
  buf.RemoveFrontFrame();
  buf.Reset();
  EXPECT_EQ(0u, buf.GetFrameCount());
}

TEST(FrameBufTest, QueueOfThreeRefusesFourthEvenWithRingRoom) {
  CFrameBuf buf;
  ASSERT_TRUE(buf.Init(1, 100, 3));  // 3 records, 57,600 bytes
  const uint8_t frame[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(buf.AddFrame(frame, sizeof(frame), i));
  EXPECT_FALSE(buf.AddFrame(frame, sizeof(frame), 3));
  EXPECT_FALSE(buf.AddFrame(frame, 0, 3));
  EXPECT_FALSE(buf.AddFrame(nullptr, 8, 3));
  EXPECT_EQ(3u, buf.GetFrameCount());
}

TEST(FrameBufTest, FrameThatWouldCrossTheEndIsStoredAtTheStart) {
  CFrameBuf buf;
  ASSERT_TRUE(buf.Init(10, 1, 1));  // 192-byte ring
  std::vector<uint8_t> a(100, 0xA1), b(60, 0xB2), c(80, 0xC3);
  ASSERT_TRUE(buf.AddFrame(a.data(), 100, 1));
  ASSERT_TRUE(buf.AddFrame(b.data(), 60, 2));
  // 32 bytes left before the end and the front still in use: no room.
  EXPECT_FALSE(buf.AddFrame(c.data(), 80, 3));
  uint8_t* data;
  uint32_t size;
  int64_t time;
  ASSERT_TRUE(buf.PeekFrontFrame(&data, &size, &time));
  EXPECT_EQ(100u, size);
  buf.RemoveFrontFrame();
  // The front is free now, so the frame goes to offset 0 in one piece.
  ASSERT_TRUE(buf.AddFrame(c.data(), 80, 3));
  ASSERT_TRUE(buf.PeekFrontFrame(&data, &size, &time));
  EXPECT_EQ(60u, size);
  EXPECT_EQ(0, memcmp(data, b.data(), 60));
  buf.RemoveFrontFrame();
  ASSERT_TRUE(buf.PeekFrontFrame(&data, &size, &time));
  EXPECT_EQ(80u, size);
  EXPECT_EQ(3, time);
  EXPECT_EQ(0, memcmp(data, c.data(), 80));
  buf.RemoveFrontFrame();
  EXPECT_EQ(0u, buf.GetFrameCount());
  EXPECT_FALSE(buf.PeekFrontFrame(&data, &size, &time));
}

TEST(FrameBufTest, ExtendKeepsQueuedBytesAndResetEmpties) {
  CFrameBuf buf;
  ASSERT_TRUE(buf.Init(10, 1, 1));
  std::vector<uint8_t> a(150, 0x5A), big(300, 0x6B);
  ASSERT_TRUE(buf.AddFrame(a.data(), 150, 7));
  EXPECT_FALSE(buf.AddFrame(big.data(), 300, 8));
  ASSERT_TRUE(buf.ExtendBufSize(400));
  EXPECT_TRUE(buf.AddFrame(big.data(), 300, 8));
  uint8_t* data;
  uint32_t size;
  int64_t time;
  ASSERT_TRUE(buf.PeekFrontFrame(&data, &size, &time));
  EXPECT_EQ(0, memcmp(data, a.data(), 150));
  buf.Reset();
  EXPECT_EQ(0u, buf.GetFrameCount());
  EXPECT_FALSE(buf.PeekFrontFrame(&data, &size, &time));
}

}  // namespace
}  // namespace zorvik
