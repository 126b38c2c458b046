// Chunk stream: header compression and splitting byte for byte, reading
// interleaved chunk streams back, the command queue and the bitrate.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "zorvik/rtmp/rtmp.h"
#include "zorvik/rtmp/tests/amf_test_util.h"
#include "zorvik/rtmp/tests/chunk_pair.h"

using namespace zorvik_rtmp_test;

namespace {

std::string HexOf(const std::string& s, size_t from, size_t n) {
  return Hex(s.data() + from, s.data() + from + n);
}

TEST(RtmpChunk, HeaderCompression) {
  ChunkPair pair;
  ASSERT_EQ(pair.Send(3, 20, RTMP_PACKET_SIZE_MEDIUM, 0, 5, 'a'), 1);
  ASSERT_EQ(pair.Send(3, 20, RTMP_PACKET_SIZE_MEDIUM, 10, 5, 'b'), 1);
  ASSERT_EQ(pair.Send(3, 20, RTMP_PACKET_SIZE_MEDIUM, 10, 5, 'c'), 1);
  const std::string out = pair.Drain();
  EXPECT_EQ(Hex(out.data(), out.data() + out.size()),
            "43 00 00 00 00 00 05 14 61 61 61 61 61 "
            "83 00 00 0a 62 62 62 62 62 "
            "c3 63 63 63 63 63");
}

TEST(RtmpChunk, SplitsAtOutChunkSize) {
  ChunkPair pair;
  pair.session->m_outChunkSize = 1360;
  ASSERT_EQ(pair.Send(6, 9, RTMP_PACKET_SIZE_LARGE, 0, 3000, 'v', 1), 1);
  const std::string out = pair.Drain();
  ASSERT_EQ(out.size(), 12u + 3000 + 2);
  EXPECT_EQ(HexOf(out, 0, 12), "06 00 00 00 00 0b b8 09 01 00 00 00");
  EXPECT_EQ(HexOf(out, 12 + 1360, 2), "c6 76");
  EXPECT_EQ(HexOf(out, 12 + 1361 + 1360, 2), "c6 76");
}

TEST(RtmpChunk, ExtendedTimestampAfterEveryHeader) {
  ChunkPair pair;
  ASSERT_EQ(pair.Send(4, 8, RTMP_PACKET_SIZE_LARGE, 0x01000000, 200, 'x'), 1);
  const std::string out = pair.Drain();
  ASSERT_EQ(out.size(), 16u + 128 + 5 + 72);
  EXPECT_EQ(HexOf(out, 0, 16), "04 ff ff ff 00 00 c8 08 00 00 00 00 01 00 00 00");
  EXPECT_EQ(HexOf(out, 16 + 128, 5), "c4 01 00 00 00");
}

TEST(RtmpChunk, LongChunkStreamIds) {
  ChunkPair pair;
  ASSERT_EQ(pair.Send(64, 8, RTMP_PACKET_SIZE_LARGE, 0, 1, 'x'), 1);
  ASSERT_EQ(pair.Send(320, 8, RTMP_PACKET_SIZE_LARGE, 0, 1, 'y'), 1);
  ASSERT_EQ(pair.Send(320, 8, RTMP_PACKET_SIZE_LARGE, 0, 130, 'z'), 1);
  const std::string out = pair.Drain();
  EXPECT_EQ(HexOf(out, 0, 2), "00 00");
  EXPECT_EQ(HexOf(out, 14, 3), "01 00 01");
  // continuation of the 130-byte message on 320
  EXPECT_EQ(HexOf(out, 14 + 15 + 14 + 128, 4), "c1 00 01 7a");
}

TEST(RtmpChunk, ReadsInterleavedChunkStreams) {
  ChunkPair writer;
  ASSERT_EQ(writer.Send(4, 9, RTMP_PACKET_SIZE_LARGE, 100, 300, 'A', 1), 1);
  ASSERT_EQ(writer.Send(6, 8, RTMP_PACKET_SIZE_LARGE, 50, 200, 'B', 1), 1);
  ASSERT_EQ(writer.Send(6, 8, RTMP_PACKET_SIZE_MEDIUM, 70, 200, 'C', 1), 1);
  const std::string out = writer.Drain();
  // A: 12+128, 1+128, 1+44; B: 12+128, 1+72; C: 4+128, 1+72
  const std::string a1 = out.substr(0, 140), a2 = out.substr(140, 129), a3 = out.substr(269, 45);
  const std::string b1 = out.substr(314, 140), b2 = out.substr(454, 73);
  const std::string c = out.substr(527);
  ASSERT_EQ(c.size(), 132u + 73u);
  ChunkPair reader;
  const std::string mixed = a1 + b1 + a2 + b2 + a3 + c;
  ASSERT_EQ(write(reader.other, mixed.data(), mixed.size()), static_cast<ssize_t>(mixed.size()));

  struct Expect {
    int channel;
    char fill;
    uint32_t size;
    uint32_t ts;
    uint8_t type;
  };
  std::vector<Expect> complete;
  for (int i = 0; i < 7; ++i) {
    RTMPPacket p = {};
    ASSERT_EQ(RTMP_ReadPacket(reader.session.get(), &p), 1) << i;
    if (!p.m_body) continue;  // not complete yet
    ASSERT_EQ(p.m_nBytesRead, p.m_nBodySize);
    EXPECT_EQ(std::string(p.m_body, p.m_nBodySize), std::string(p.m_nBodySize, p.m_body[0]));
    complete.push_back({p.m_nChannel, p.m_body[0], p.m_nBodySize, p.m_nTimeStamp, p.m_packetType});
    RTMPPacket_Free(&p);
  }
  ASSERT_EQ(complete.size(), 3u);
  EXPECT_EQ(complete[0].fill, 'B');
  EXPECT_EQ(complete[0].ts, 50u);
  EXPECT_EQ(complete[1].fill, 'A');
  EXPECT_EQ(complete[1].ts, 100u);
  EXPECT_EQ(complete[1].size, 300u);
  EXPECT_EQ(complete[1].type, 9);
  EXPECT_EQ(complete[2].fill, 'C');
  EXPECT_EQ(complete[2].ts, 70u);  // 50 + delta 20
  EXPECT_EQ(complete[2].channel, 6);
}

TEST(RtmpChunk, NewSizeRestartsPartialMessageWithinItsBody) {
  ChunkPair reader;
  // 300-byte message cut after its first chunk, then a full header for a
  // 1000-byte message on the same chunk stream.
  std::string bytes = Unhex("04 00 00 00 00 01 2c 09 01 00 00 00") + std::string(128, 'a');
  bytes += Unhex("44 00 00 00 00 03 e8 09") + std::string(128, 'b');
  for (int i = 0; i < 7; ++i) bytes += '\xc4' + std::string(i < 6 ? 128 : 104, 'b');
  ASSERT_EQ(write(reader.other, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  RTMPPacket p = {};
  int complete = 0;
  for (int i = 0; i < 9; ++i) {
    ASSERT_EQ(RTMP_ReadPacket(reader.session.get(), &p), 1);
    if (p.m_body) {
      ++complete;
      EXPECT_EQ(p.m_nBodySize, 1000u);
      EXPECT_EQ(std::string(p.m_body, 1000), std::string(1000, 'b'));
      RTMPPacket_Free(&p);
    }
  }
  EXPECT_EQ(complete, 1);
}

TEST(RtmpChunk, BodyGrowsWithItsChunksNotWithItsAnnouncedSize) {
  ChunkPair reader;
  // A header announcing 16 MB on chunk stream 4, then two 128-byte chunks;
  // then a 5000-byte message in chunks, read whole.
  std::string bytes = Unhex("04 00 00 00 ff ff ff 09 01 00 00 00") + std::string(128, 'a');
  bytes += '\xc4' + std::string(128, 'a');
  bytes += Unhex("05 00 00 00 00 13 88 09 01 00 00 00") + std::string(128, 'c');
  for (int left = 5000 - 128; left > 0; left -= 128) bytes += '\xc5' + std::string(std::min(left, 128), 'c');
  ASSERT_EQ(write(reader.other, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  RTMP* r = reader.session.get();
  RTMPPacket p = {};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(RTMP_ReadPacket(r, &p), 1);
    EXPECT_EQ(nullptr, p.m_body);
  }
  const RTMPPacket* partial = r->m_vecChannelsIn[4];
  ASSERT_NE(nullptr, partial);
  EXPECT_EQ(256u, partial->m_nBytesRead);
  EXPECT_LE(partial->m_nCapacity, 256u + RTMP_MAX_HEADER_SIZE);
  EXPECT_EQ(std::string(partial->m_body, 256), std::string(256, 'a'));
  int reads = 0;
  while (!p.m_body && RTMP_ReadPacket(r, &p)) ++reads;
  EXPECT_EQ(40, reads);
  ASSERT_NE(nullptr, p.m_body);
  EXPECT_EQ(5000u, p.m_nBodySize);
  EXPECT_EQ(std::string(p.m_body, 5000), std::string(5000, 'c'));
  RTMPPacket_Free(&p);
}

TEST(RtmpChunk, ZeroInChunkSizeIsRefused) {
  ChunkPair reader;
  reader.session->m_inChunkSize = 0;
  ASSERT_EQ(write(reader.other, "\x02", 1), 1);
  RTMPPacket p = {};
  EXPECT_EQ(RTMP_ReadPacket(reader.session.get(), &p), 0);
}

TEST(RtmpChunk, QueuedCommandJoinsPendingCalls) {
  ChunkPair pair;
  char buf[64];
  AmfString name = AMF_STR("createStream");
  char* end = AMF_EncodeString(buf + RTMP_MAX_HEADER_SIZE, buf + sizeof buf, &name);
  end = AMF_EncodeNumber(end, buf + sizeof buf, 2.0);
  RTMPPacket p = {};
  p.m_nChannel = 3;
  p.m_headerType = RTMP_PACKET_SIZE_MEDIUM;
  p.m_packetType = RTMP_PACKET_TYPE_INVOKE;
  p.m_body = buf + RTMP_MAX_HEADER_SIZE;
  p.m_nBodySize = static_cast<uint32_t>(end - p.m_body);
  testing::internal::CaptureStdout();
  ASSERT_EQ(RTMP_SendPacket(pair.session.get(), &p, 1), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[RTMP_SendPacket] Queue createStream txn:2 m_numCalls:1\n");
  ASSERT_EQ(pair.session->m_numCalls, 1);
  EXPECT_STREQ(pair.session->m_methodCalls[0].name, "createStream");
  EXPECT_EQ(pair.session->m_methodCalls[0].num, 2);
}

TEST(RtmpChunk, OutputBitrateFromLargeMessagesOnly) {
  ChunkPair pair;
  pair.session->m_outChunkSize = 1360;
  for (int i = 0; i < 20; ++i) ASSERT_EQ(pair.Send(6, 9, RTMP_PACKET_SIZE_LARGE, i, 1024, 'v'), 1);
  EXPECT_EQ(pair.session->m_outputBitrate, -1.0);
  ASSERT_EQ(pair.Send(6, 9, RTMP_PACKET_SIZE_LARGE, 40, 30 * 1024, 'v'), 1);
  EXPECT_GT(pair.session->m_outputBitrate, 0.0);
  pair.Drain();
}

}  // namespace
