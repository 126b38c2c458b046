/*
 * Checks a ring of length-prefixed packets: what it refuses, how it wraps, and how it recovers
 * from a damaged prefix. Most tests use a capacity of 10 and a largest packet of 6, small enough
 * to follow each byte by hand. A packet is kept in one piece, so one that starts before the
 * capacity may run past it into slack, and fullness can then exceed the capacity. The last test
 * compares random traffic with a plain deque.
 */
#include "vx_utility/ring_buffer.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <vector>

#include "vx_utility/tests/buffer_log_capture.h"

namespace vx_utility {
namespace {

using testing::BufferLogCapture;

// A well-formed packet: 2-byte big-endian count, then `payload` bytes.
std::vector<uint8_t> Packet(uint32_t payload, uint8_t fill) {
  // The count leaves out its own two bytes, so a payload of 4 makes a packet of 6.
  std::vector<uint8_t> packet(payload + 2, fill);
  packet[0] = static_cast<uint8_t>(payload >> 8);
  packet[1] = static_cast<uint8_t>(payload);
  return packet;
}

bool Push(PacketRingBuf* ring, const std::vector<uint8_t>& packet) {
  return ring->PushPacket(packet.data(), static_cast<uint32_t>(packet.size()));
}

// An empty result stands for no packet, which is unambiguous because even a packet without payload
// has two bytes.
std::vector<uint8_t> Pop(PacketRingBuf* ring) {
  // A nonzero start shows that the ring itself sets the size to 0 when it has nothing to give.
  uint32_t size = 99;
  const uint8_t* packet = ring->PopPacket(&size);
  if (!packet) {
    EXPECT_EQ(0u, size);
    return {};
  }
  return std::vector<uint8_t>(packet, packet + size);
}

TEST(PacketRingBufTest, RefusesBadPackets) {
  PacketRingBuf ring(10, 6);
  BufferLogCapture log;
  // Seven bytes with the prefix, one over the limit of 6.
  EXPECT_FALSE(Push(&ring, Packet(5, 1)));
  EXPECT_TRUE(log.Has("packet is too big", LS_WARNING));
  const uint8_t one = 0;
  EXPECT_FALSE(ring.PushPacket(&one, 1));
  EXPECT_TRUE(log.Has("packet is too small", LS_WARNING));
  std::vector<uint8_t> wrong = Packet(4, 1);
  // The prefix now claims 5 payload bytes where 4 follow.
  wrong[1] = 5;
  EXPECT_FALSE(Push(&ring, wrong));
  EXPECT_TRUE(log.Has("input data is not valid", LS_WARNING));
  // Claims 256 + 4 = 260 bytes: the low byte is right, so this is caught only if the high byte is
  // read too.
  wrong[0] = 1;
  wrong[1] = 4;
  EXPECT_FALSE(Push(&ring, wrong));
  EXPECT_FALSE(ring.PushPacket(nullptr, 4));
  EXPECT_EQ(0u, ring.GetFullness());

  EXPECT_TRUE(Push(&ring, Packet(4, 1)));
  EXPECT_TRUE(Push(&ring, Packet(0, 0)));
  EXPECT_EQ(8u, ring.GetFullness());
}

TEST(PacketRingBufTest, KeepsOrderAcrossTheWrap) {
  PacketRingBuf ring(10, 6);
  BufferLogCapture log;
  const auto a = Packet(4, 0xA1), x = Packet(0, 0), c = Packet(4, 0xC3),
             d = Packet(0, 0), e = Packet(1, 0xE5), big_e = Packet(2, 0xE6);
  ASSERT_TRUE(Push(&ring, a));
  ASSERT_TRUE(Push(&ring, x));
  EXPECT_EQ(8u, ring.GetFullness());
  // Three more bytes would end at 11, past the capacity, and the wrap would bring the writer to
  // the unread packet at the start.
  EXPECT_FALSE(Push(&ring, e));
  EXPECT_TRUE(log.Has("the queue is full", LS_WARNING));

  EXPECT_EQ(a, Pop(&ring));
  // Runs into the slack behind the capacity; the ring then wraps.
  ASSERT_TRUE(Push(&ring, c));
  EXPECT_EQ(8u, ring.GetFullness());
  ASSERT_TRUE(Push(&ring, d));
  // Four bytes are left before the reader: filling them would make the
  // writer meet it.
  EXPECT_FALSE(Push(&ring, big_e));
  ASSERT_TRUE(Push(&ring, e));
  // 2 + 6 + 2 + 3 bytes are queued, more than the capacity of 10, because the slack counts as
  // well.
  EXPECT_EQ(13u, ring.GetFullness());

  uint32_t size = 0;
  const uint8_t* peeked = ring.PeekPacket(&size);
  ASSERT_NE(nullptr, peeked);
  EXPECT_EQ(x, std::vector<uint8_t>(peeked, peeked + size));
  // Peeking leaves the packet queued, so the pop below returns the same one.
  EXPECT_EQ(13u, ring.GetFullness());

  EXPECT_EQ(x, Pop(&ring));
  EXPECT_EQ(c, Pop(&ring));
  EXPECT_EQ(5u, ring.GetFullness());
  EXPECT_EQ(d, Pop(&ring));
  EXPECT_EQ(e, Pop(&ring));
  EXPECT_EQ(0u, ring.GetFullness());
  EXPECT_TRUE(Pop(&ring).empty());
  EXPECT_EQ(nullptr, ring.PeekPacket(&size));
  EXPECT_EQ(0u, size);
}

TEST(PacketRingBufTest, FullRingAtCapacityDrains) {
  PacketRingBuf ring(10, 6);
  ASSERT_TRUE(Push(&ring, Packet(4, 1)));
  // 6 + 4 ends exactly at the capacity, which is allowed; after that not even a two-byte packet
  // fits.
  ASSERT_TRUE(Push(&ring, Packet(2, 2)));
  EXPECT_EQ(10u, ring.GetFullness());
  EXPECT_FALSE(Push(&ring, Packet(0, 0)));
  EXPECT_EQ(Packet(4, 1), Pop(&ring));
  EXPECT_EQ(4u, ring.GetFullness());
  // Five bytes go into the six freed at the start, one short of the next unread packet.
  ASSERT_TRUE(Push(&ring, Packet(3, 3)));
  EXPECT_EQ(Packet(2, 2), Pop(&ring));
  EXPECT_EQ(Packet(3, 3), Pop(&ring));
  EXPECT_EQ(0u, ring.GetFullness());
}

TEST(PacketRingBufTest, FlushEmpties) {
  PacketRingBuf ring(10, 6);
  ASSERT_TRUE(Push(&ring, Packet(4, 1)));
  ASSERT_TRUE(Push(&ring, Packet(2, 2)));
  ring.Flush();
  EXPECT_EQ(0u, ring.GetFullness());
  EXPECT_TRUE(Pop(&ring).empty());
  // The largest packet fits again, so the flush gave back the room as well as the count.
  ASSERT_TRUE(Push(&ring, Packet(4, 3)));
  EXPECT_EQ(Packet(4, 3), Pop(&ring));
}

TEST(PacketRingBufTest, CorruptPrefixFlushesOnPopOnly) {
  PacketRingBuf ring(10, 6);
  ASSERT_TRUE(Push(&ring, Packet(4, 1)));
  uint32_t size = 0;
  uint8_t* packet = ring.PeekPacket(&size);
  ASSERT_NE(nullptr, packet);
  // The peeked pointer leads into the ring's own storage, so this write damages the queued prefix;
  // 9 + 2 = 11 is more than the 6 bytes queued.
  packet[1] = 9;  // now claims 11 bytes

  BufferLogCapture log;
  EXPECT_EQ(nullptr, ring.PeekPacket(&size));
  EXPECT_EQ(0u, size);
  EXPECT_TRUE(log.Has("the data of queue is complete, flush the queue, *size = 11, "
                      "fullness = 6", LS_INFO));
  // The line names the member that was called, not a helper behind it.
  EXPECT_TRUE(log.Has("vx_utility::PacketRingBuf::PeekPacket(", LS_INFO));
  // The peek logs the same text as the pop but drops nothing.
  EXPECT_EQ(6u, ring.GetFullness());

  log.Reset();
  EXPECT_TRUE(Pop(&ring).empty());
  EXPECT_TRUE(log.Has("[Ormik]the data of queue is complete, flush the queue, "
                      "*size = 11, fullness = 6", LS_INFO));
  EXPECT_TRUE(log.Has("vx_utility::PacketRingBuf::PopPacket(", LS_INFO));
  EXPECT_EQ(0u, ring.GetFullness());
  // After the flush the ring is usable again, with no trace of the damaged packet.
  ASSERT_TRUE(Push(&ring, Packet(3, 7)));
  EXPECT_EQ(Packet(3, 7), Pop(&ring));
}

TEST(PacketRingBufTest, NullSizeIsRefusedWithTheCallersName) {
  PacketRingBuf ring(10, 6);
  ASSERT_TRUE(Push(&ring, Packet(4, 1)));
  BufferLogCapture log;
  EXPECT_EQ(nullptr, ring.PeekPacket(nullptr));
  EXPECT_TRUE(log.Has("vx_utility::PacketRingBuf::PeekPacket(", LS_ERROR));
  EXPECT_EQ(nullptr, ring.PopPacket(nullptr));
  EXPECT_TRUE(log.Has("vx_utility::PacketRingBuf::PopPacket(", LS_ERROR));
  EXPECT_TRUE(log.Has("]parameters are nullptr\n", LS_ERROR));
  // The refused pop did not consume the packet.
  EXPECT_EQ(6u, ring.GetFullness());
}

TEST(PacketRingBufTest, WithoutStorageRefusesEverything) {
  PacketRingBuf ring(0, 0);
  BufferLogCapture log;
  // Even the smallest valid packet is refused when the capacity is 0.
  EXPECT_FALSE(Push(&ring, Packet(0, 0)));
  EXPECT_TRUE(log.Has("the queue has no storage", LS_ERROR));
  EXPECT_EQ(0u, ring.GetFullness());
  EXPECT_TRUE(Pop(&ring).empty());
}

// Random pushes and pops against a plain queue: packets come out whole and
// in order, fullness counts the queued bytes, and an empty ring takes any
// packet that fits. ASan builds also check that no access leaves the array.
TEST(PacketRingBufTest, BehavesLikeAQueueUnderRandomTraffic) {
  struct Shape {
    uint32_t capacity;
    uint32_t max_packet;
  };
  // In 16/16 and 9/9 a single packet may fill the whole capacity.
  for (const Shape shape : {Shape{10, 6}, Shape{16, 16}, Shape{64, 20},
                            Shape{100, 7}, Shape{9, 9}}) {
    SCOPED_TRACE(::testing::Message() << shape.capacity << "/" << shape.max_packet);
    PacketRingBuf ring(shape.capacity, shape.max_packet);
    std::deque<std::vector<uint8_t>> model;
    uint32_t queued = 0;
    uint32_t accepted = 0;
    // A fixed seed per shape, 10 * 131 + 6 = 1316 for the first, makes a failing step repeatable.
    std::mt19937 random(shape.capacity * 131 + shape.max_packet);
    BufferLogCapture quiet;

    for (int step = 0; step < 20000; ++step) {
      if (random() % 2 == 0) {
        // Gives 2 up to max_packet bytes, for a limit of 6 that is 2 + (0 to 4); max_packet must
        // be at least 2 to avoid a modulo by zero.
        const uint32_t length = 2 + random() % (shape.max_packet - 1);
        const auto packet = Packet(length - 2, static_cast<uint8_t>(step));
        const bool was_empty = model.empty();
        const bool pushed = Push(&ring, packet);
        // A refusal is judged only when the ring was empty; otherwise it may depend on where
        // reader and writer stand, and the model just skips the packet.
        if (was_empty && length <= shape.capacity) {
          ASSERT_TRUE(pushed) << step;
        }
        if (pushed) {
          model.push_back(packet);
          queued += length;
          ++accepted;
        }
      } else {
        const auto popped = Pop(&ring);
        if (model.empty()) {
          ASSERT_TRUE(popped.empty()) << step;
        } else {
          ASSERT_EQ(model.front(), popped) << step;
          queued -= static_cast<uint32_t>(popped.size());
          model.pop_front();
        }
      }
      ASSERT_EQ(queued, ring.GetFullness()) << step;
      // The slack adds at most one largest packet to the capacity.
      ASSERT_LE(queued, shape.capacity + shape.max_packet) << step;
    }
    // About 10000 of the steps are pushes, so a ring that refused most of them would fail here
    // instead of passing with little tested.
    EXPECT_GT(accepted, 5000u);
  }
}

}  // namespace
}  // namespace vx_utility
