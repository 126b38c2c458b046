/*
 * Checks how a byte buffer grows, copies, moves and reacts to a size that no longer matches its
 * array. The tests read and write the public size, capacity and data directly, since callers may
 * fill spare room themselves and then set the size. The rule behind them is that size never
 * exceeds capacity; the last test breaks it on purpose and expects refusals and log lines.
 */
#include "vx_utility/raw_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "vx_utility/tests/buffer_log_capture.h"

namespace vx_utility {
namespace {

using testing::BufferLogCapture;

// Reads size bytes, not capacity, so it must not be used while size exceeds the array.
std::vector<uint8_t> Contents(const RawBuffer& buffer) {
  return std::vector<uint8_t>(buffer.data, buffer.data + buffer.size);
}

TEST(RawBufferTest, ConstructionForms) {
  RawBuffer empty;
  EXPECT_EQ(0u, empty.size);
  EXPECT_EQ(0u, empty.capacity);
  EXPECT_EQ(nullptr, empty.data);

  RawBuffer sized(7);
  EXPECT_EQ(7u, sized.size);
  EXPECT_EQ(7u, sized.capacity);
  ASSERT_NE(nullptr, sized.data);

  const uint8_t bytes[] = {1, 2, 3};
  RawBuffer copied(bytes, 3);
  EXPECT_EQ(3u, copied.capacity);
  EXPECT_EQ(std::vector<uint8_t>({1, 2, 3}), Contents(copied));
}

TEST(RawBufferTest, AppendGrowsByHalfOrToWhatIsNeeded) {
  std::vector<uint8_t> source(21);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i + 1);

  RawBuffer buffer;
  ASSERT_TRUE(buffer.AppendData(source.data(), 10));
  EXPECT_EQ(10u, buffer.capacity);
  ASSERT_TRUE(buffer.AppendData(source.data() + 10, 1));
  // Eleven bytes are needed and half again of 10 is 15, so 15 wins; next, 21 are needed and 15 + 7
  // gives 22.
  EXPECT_EQ(15u, buffer.capacity);
  ASSERT_TRUE(buffer.AppendData(source.data() + 11, 10));
  EXPECT_EQ(22u, buffer.capacity);
  EXPECT_EQ(source, Contents(buffer));
  // The byte beyond the content was zeroed by the growth.
  EXPECT_EQ(0, buffer.data[21]);
}

TEST(RawBufferTest, EnsureCapacityKeepsContentAndZeroFills) {
  const uint8_t bytes[] = {9, 8, 7};
  RawBuffer buffer(bytes, 3);
  // Asking for less than is already there changes nothing, headroom or not.
  buffer.EnsureCapacityWithHeadroom(2, true);
  EXPECT_EQ(3u, buffer.capacity);
  buffer.EnsureCapacityWithHeadroom(4, false);
  EXPECT_EQ(4u, buffer.capacity);
  buffer.EnsureCapacityWithHeadroom(5, true);
  // With headroom, 4 grows by half to 6 although 5 would do.
  EXPECT_EQ(6u, buffer.capacity);
  EXPECT_EQ(std::vector<uint8_t>({9, 8, 7}), Contents(buffer));
  EXPECT_EQ(0, buffer.data[3]);
  EXPECT_EQ(0, buffer.data[5]);

  // The caller fills the room made and then sets the size.
  buffer.data[3] = 6;
  buffer.size = 4;
  EXPECT_EQ(std::vector<uint8_t>({9, 8, 7, 6}), Contents(buffer));
}

TEST(RawBufferTest, SetDataReplacesContent) {
  const uint8_t first[] = {1, 2, 3, 4};
  const uint8_t second[] = {5, 6};
  RawBuffer buffer(first, 4);
  ASSERT_TRUE(buffer.SetData(second, 2));
  EXPECT_EQ(std::vector<uint8_t>({5, 6}), Contents(buffer));
  // Shorter content reuses the array, so the capacity stays at 4.
  EXPECT_EQ(4u, buffer.capacity);
}

TEST(RawBufferTest, AppendsAndSetsFromItsOwnBytes) {
  const uint8_t bytes[] = {1, 2, 3, 4};
  RawBuffer buffer(bytes, 4);
  // Growing frees the array the source points into.
  ASSERT_TRUE(buffer.AppendData(buffer.data, buffer.size));
  EXPECT_EQ(std::vector<uint8_t>({1, 2, 3, 4, 1, 2, 3, 4}), Contents(buffer));
  // Source bytes 2 to 5 overlap destination bytes 0 to 3, so the copy has to cope with overlap.
  ASSERT_TRUE(buffer.SetData(buffer.data + 2, 4));
  EXPECT_EQ(std::vector<uint8_t>({3, 4, 1, 2}), Contents(buffer));
}

TEST(RawBufferTest, RefusesNullBytes) {
  RawBuffer buffer;
  EXPECT_FALSE(buffer.AppendData(nullptr, 3));
  EXPECT_EQ(0u, buffer.size);
  // Null is accepted when there are no bytes to read.
  EXPECT_TRUE(buffer.AppendData(nullptr, 0));
}

TEST(RawBufferTest, MoveLeavesSourceEmpty) {
  const uint8_t bytes[] = {1, 2, 3};
  RawBuffer source(bytes, 3);
  RawBuffer moved(std::move(source));
  EXPECT_EQ(0u, source.size);
  EXPECT_EQ(0u, source.capacity);
  EXPECT_EQ(nullptr, source.data);
  EXPECT_EQ(std::vector<uint8_t>({1, 2, 3}), Contents(moved));

  RawBuffer target(5);
  target = std::move(moved);
  EXPECT_EQ(nullptr, moved.data);
  // Capacity 3 instead of the former 5 shows that the target took over the source's array and did
  // not copy into its own.
  EXPECT_EQ(3u, target.capacity);
  EXPECT_EQ(std::vector<uint8_t>({1, 2, 3}), Contents(target));

  // Moving a buffer onto itself must not free or clear its bytes; the reference makes this a
  // self-move without naming the same variable twice.
  RawBuffer& alias = target;
  target = std::move(alias);
  EXPECT_EQ(std::vector<uint8_t>({1, 2, 3}), Contents(target));
}

TEST(RawBufferTest, InconsistentBufferIsRefusedAndLogged) {
  const uint8_t bytes[] = {1, 2, 3, 4};
  RawBuffer buffer(bytes, 4);
  BufferLogCapture log;
  // Claims one byte more than the four the array holds.
  buffer.size = 5;

  EXPECT_FALSE(buffer.AppendData(bytes, 1));
  // The library's own lines carry the full signature as function field.
  EXPECT_TRUE(log.Has("][bool vx_utility::RawBuffer::AppendData(", LS_ERROR));
  EXPECT_TRUE(log.Has(")][", LS_ERROR));
  EXPECT_TRUE(log.Has("]!IsConsistent\n", LS_ERROR));
  EXPECT_EQ(5u, buffer.size);
  EXPECT_EQ(4u, buffer.capacity);
  // Refused even though the new content would have replaced everything and fitted.
  EXPECT_FALSE(buffer.SetData(bytes, 1));

  // Growing copies only the bytes the array really holds.
  log.Reset();
  buffer.EnsureCapacityWithHeadroom(8, false);
  EXPECT_TRUE(log.Has("it is not IsConsistent", LS_ERROR));
  EXPECT_EQ(8u, buffer.capacity);
  EXPECT_EQ(0, memcmp(buffer.data, bytes, 4));

  log.Reset();
  RawBuffer target;
  buffer.size = 9;
  target = std::move(buffer);
  EXPECT_TRUE(log.Has("buf is not IsConsistent", LS_ERROR));
  // Unlike appending and setting, the move goes through and carries the bad size along.
  EXPECT_EQ(9u, target.size);
  // Puts the size back within the eight bytes allocated before the buffer is destroyed.
  target.size = 8;
}

}  // namespace
}  // namespace vx_utility
