#include "vxrtc_client/audio/echo_dump.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vx_utility/byte_buffer.h"
#include "vxrtc_client/tests/line_sink.h"
#include "vxrtc_client/tests/opus_test_support.h"
#include "vxrtc_client/tests/slot_call.h"

namespace vxrtc_client {
namespace {

using testing::CallSlot;
using vx_utility::ByteBuffer;
using vx_utility::ByteBufferReader;
using vx_utility::ByteBufferWriter;

// Reads one packed stream; false when it does not fit the bytes.
bool ReadStream(ByteBufferReader* reader, std::vector<uint16_t>* lengths) {
  uint16_t count = 0;
  if (!reader->ReadUInt16(&count)) return false;
  lengths->clear();
  for (uint16_t i = 0; i < count; ++i) {
    uint16_t length = 0;
    if (!reader->ReadUInt16(&length) || !reader->Consume(length)) return false;
    lengths->push_back(length);
  }
  return true;
}

void Fill(EchoDumpBuffer* buffer, int far_frames, int near_frames, int result_frames,
          const std::vector<uint8_t>& delay) {
  const auto fill = [](void* out, int frames, double hz) {
    const std::vector<int16_t> tone = testing::StereoTone(frames, hz, 0.3);
    if (!tone.empty()) memcpy(out, tone.data(), tone.size() * sizeof(int16_t));
  };
  fill(buffer->GetFarEnd(far_frames * 4), far_frames, 440);
  fill(buffer->GetNearEnd(near_frames * 4), near_frames, 1000);
  fill(buffer->GetResult(result_frames * 4), result_frames, 2500);
  void* out = buffer->GetDelay(static_cast<int>(delay.size()));
  if (!delay.empty()) memcpy(out, delay.data(), delay.size());
}

class EchoDumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dump.has_encoder());
    ASSERT_EQ(1u, m_dump.buffer_count());
  }
  EchoDump m_dump;
};

TEST_F(EchoDumpTest, BuffersAnswerAtTheirSlotsWithHalfTheSizeInValues) {
  testing::LineSink sink;
  EchoDumpBuffer* buffer = m_dump.buffer(0);
  IEchoDumpBuffer* slots = buffer;
  EXPECT_EQ(buffer->far_end().data(), (CallSlot<void*, IEchoDumpBuffer, int>(slots, 0, 3)));
  EXPECT_EQ(1u, buffer->far_end().size());
  EXPECT_EQ("[" + vx_utility::LogMessage::g_log_tag +
                "][INFO][void dprintInfo(const char *, ...)][96]"
                "virtual void *EchoDumpBuffer::GetFarEnd(int), idx = 0, size = 3\n\n",
            sink.last());
  EXPECT_EQ(buffer->near_end().data(), (CallSlot<void*, IEchoDumpBuffer, int>(slots, 1, 1920)));
  EXPECT_EQ(960u, buffer->near_end().size());
  EXPECT_EQ(buffer->result().data(), (CallSlot<void*, IEchoDumpBuffer, int>(slots, 2, 8)));
  EXPECT_EQ(4u, buffer->result().size());
  EXPECT_EQ(buffer->delay().data(), (CallSlot<void*, IEchoDumpBuffer, int>(slots, 3, 7)));
  EXPECT_EQ(7u, buffer->delay().size());
  EXPECT_NE(std::string::npos, sink.last().find("virtual void *EchoDumpBuffer::GetDelay(int), idx = 0, size = 7"));

  // Smaller requests cut the streams; negative ones are refused.
  EXPECT_NE(nullptr, buffer->GetNearEnd(4));
  EXPECT_EQ(2u, buffer->near_end().size());
  EXPECT_EQ(nullptr, buffer->GetFarEnd(-2));
  EXPECT_EQ(nullptr, buffer->GetNearEnd(-1));
  EXPECT_EQ(nullptr, buffer->GetResult(-4));
  EXPECT_EQ(nullptr, buffer->GetDelay(-1));
  EXPECT_EQ(1u, buffer->far_end().size());
}

TEST_F(EchoDumpTest, EncodePacksWholePacketsOnly) {
  struct Case {
    int values;
    size_t packets;
  };
  for (const Case c : {Case{0, 0}, Case{959, 0}, Case{960, 1}, Case{1920, 2}, Case{2879, 2}}) {
    SCOPED_TRACE(c.values);
    const std::vector<int16_t> pcm = testing::StereoTone(c.values / 2 + 1, 1000, 0.5);
    ByteBufferWriter out(ByteBuffer::HOST_ORDER);
    testing::LineSink sink;
    const int bytes = m_dump.Encode(pcm.data(), static_cast<size_t>(c.values), &out);
    EXPECT_EQ(1, sink.Count("Encode size=" + std::to_string(2 * c.values) + "\n"));
    ASSERT_EQ(out.Length(), static_cast<uint32_t>(bytes));
    ByteBufferReader reader(out.Data(), out.Length(), ByteBuffer::HOST_ORDER);
    std::vector<uint16_t> lengths;
    ASSERT_TRUE(ReadStream(&reader, &lengths));
    EXPECT_EQ(0u, reader.Length());
    ASSERT_EQ(c.packets, lengths.size());
    int expected = 2;
    for (uint16_t length : lengths) {
      EXPECT_GT(length, 0);
      EXPECT_LE(length, EchoDump::kMaxPacketBytes);
      expected += 2 + length;
    }
    EXPECT_EQ(expected, bytes);
  }
}

TEST_F(EchoDumpTest, SingleInstanceBlobStartsWithTheFarEndCount) {
  const std::vector<uint8_t> delay = {1, 2, 3, 4, 5};  // an odd count
  Fill(m_dump.buffer(0), 960, 480, 1440, delay);
  EXPECT_EQ(6u * 1277 + 6 + 5 + 2 + 2, m_dump.CalcRequiredBufferSize());
  int size = -1;
  const uint8_t* blob = m_dump.EncodeStreams(size);
  ASSERT_NE(nullptr, blob);
  ASSERT_GT(size, 0);
  EXPECT_LE(static_cast<uint32_t>(size), m_dump.CalcRequiredBufferSize());
  ByteBufferReader reader(reinterpret_cast<const char*>(blob), static_cast<uint32_t>(size),
                          ByteBuffer::HOST_ORDER);
  std::vector<uint16_t> lengths;
  for (size_t packets : {2u, 1u, 3u}) {
    ASSERT_TRUE(ReadStream(&reader, &lengths));
    EXPECT_EQ(packets, lengths.size());
  }
  uint16_t delay_count = 0;
  ASSERT_TRUE(reader.ReadUInt16(&delay_count));
  EXPECT_EQ(2, delay_count);  // 5 / 2, yet all five bytes follow
  char bytes[5];
  ASSERT_TRUE(reader.ReadBytes(bytes, 5));
  EXPECT_EQ(0, memcmp(bytes, delay.data(), 5));
  EXPECT_EQ(0u, reader.Length());
}

TEST_F(EchoDumpTest, TwoInstanceBlobStartsWithTheMarker) {
  m_dump.Reset(2);
  ASSERT_EQ(2u, m_dump.buffer_count());
  EXPECT_EQ(1, m_dump.buffer(1)->index());
  EXPECT_TRUE(m_dump.buffer(0)->far_end().empty());
  Fill(m_dump.buffer(0), 480, 480, 480, {9, 9});
  Fill(m_dump.buffer(1), 960, 0, 0, {});
  int size = 0;
  const uint8_t* blob = m_dump.EncodeStreams(size);
  ASSERT_NE(nullptr, blob);
  ASSERT_GE(size, 4);
  EXPECT_EQ(0x20, blob[0]);
  EXPECT_EQ(0x4E, blob[1]);
  EXPECT_EQ(1, blob[2]);  // buffer 0's far-end count
  EXPECT_EQ(0, blob[3]);
  ByteBufferReader reader(reinterpret_cast<const char*>(blob) + 2, static_cast<uint32_t>(size - 2),
                          ByteBuffer::HOST_ORDER);
  std::vector<uint16_t> lengths;
  for (size_t packets : {1u, 1u, 1u, 99u, 2u, 0u, 0u, 99u}) {
    uint16_t delay_count = 0;
    if (packets == 99u) {
      ASSERT_TRUE(reader.ReadUInt16(&delay_count));
      ASSERT_TRUE(reader.Consume(2 * delay_count));
      continue;
    }
    ASSERT_TRUE(ReadStream(&reader, &lengths));
    EXPECT_EQ(packets, lengths.size());
  }
  EXPECT_EQ(0u, reader.Length());

  // Back to one instance: no marker.
  m_dump.Reset(1);
  Fill(m_dump.buffer(0), 480, 0, 0, {});
  blob = m_dump.EncodeStreams(size);
  ASSERT_NE(nullptr, blob);
  EXPECT_EQ(1, blob[0]);
  EXPECT_EQ(0, blob[1]);
}

TEST_F(EchoDumpTest, WithoutBuffersTheBlobIsEmpty) {
  m_dump.Reset(0);
  int size = -1;
  m_dump.EncodeStreams(size);
  EXPECT_EQ(0, size);
}

TEST_F(EchoDumpTest, DelayBeyondItsCountFieldIsCut) {
  // The count field holds at most 65535, which stands for 131070 or 131071
  // bytes.
  std::vector<uint8_t> delay(200000, 7);
  Fill(m_dump.buffer(0), 0, 0, 0, delay);
  int size = 0;
  const uint8_t* blob = m_dump.EncodeStreams(size);
  ASSERT_NE(nullptr, blob);
  EXPECT_EQ(2 + 2 + 2 + 2 + 131071, size);
  EXPECT_EQ(0xFF, blob[6]);
  EXPECT_EQ(0xFF, blob[7]);
}

}  // namespace
}  // namespace vxrtc_client
