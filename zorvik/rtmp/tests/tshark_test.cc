// Outgoing chunks behind a plain handshake, dissected by tshark: every
// message with its type and size, nothing malformed; then read back.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "testing/support/scratch_dir.h"
#include "zorvik/rtmp/rtmp.h"
#include "zorvik/rtmp/tests/amf_test_util.h"
#include "zorvik/rtmp/tests/chunk_pair.h"
#include "zorvik/rtmp/tests/tool_runner.h"

using namespace zorvik_rtmp_test;

namespace {

struct Message {
  int channel;
  uint8_t type;
  uint8_t header;
  uint32_t ts;
  uint32_t size;
};

// text2pcap input: each segment behind its direction, hex by offset.
std::string HexDump(const std::vector<std::pair<char, std::string>>& segments) {
  std::string out;
  char line[32];
  for (const auto& seg : segments) {
    for (size_t at = 0; at < seg.second.size(); at += 1400) {
      const std::string part = seg.second.substr(at, 1400);
      out += seg.first;
      out += '\n';
      for (size_t i = 0; i < part.size(); i += 16) {
        snprintf(line, sizeof line, "%06zx ", i);
        out += line;
        for (size_t j = i; j < i + 16 && j < part.size(); ++j) {
          snprintf(line, sizeof line, " %02x", static_cast<unsigned char>(part[j]));
          out += line;
        }
        out += '\n';
      }
    }
  }
  return out;
}

TEST(RtmpChunkTshark, DissectedAndReadBack) {
  const std::vector<Message> messages = {
      {2, RTMP_PACKET_TYPE_CHUNK_SIZE, RTMP_PACKET_SIZE_LARGE, 0, 4},
      {6, 9, RTMP_PACKET_SIZE_LARGE, 1000, 3000},
      {6, 9, RTMP_PACKET_SIZE_MEDIUM, 1000 + 0x1000000, 2000},  // delta >= 0xFFFFFF
      {64, 8, RTMP_PACKET_SIZE_LARGE, 0, 100},
      {320, 18, RTMP_PACKET_SIZE_LARGE, 0, 50},
      {64, 8, RTMP_PACKET_SIZE_MEDIUM, 20, 120},  // 8-byte header
      {64, 8, RTMP_PACKET_SIZE_MEDIUM, 40, 120},  // 4-byte header
      {64, 8, RTMP_PACKET_SIZE_MEDIUM, 40, 120},  // 1-byte header
  };
  ChunkPair pair;
  std::string chunks;
  for (const auto& m : messages) {
    RTMPPacket p = {};
    ASSERT_EQ(RTMPPacket_Alloc(&p, m.size), 1);
    memset(p.m_body, 0x5a, m.size);
    if (m.type == RTMP_PACKET_TYPE_CHUNK_SIZE) AMF_EncodeInt32(p.m_body, p.m_body + 4, 1360);
    if (m.type == RTMP_PACKET_TYPE_INFO) {  // one AMF0 string filling the body
      std::string text(m.size - 3, 't');
      AmfString s = Str(text);
      ASSERT_NE(AMF_EncodeString(p.m_body, p.m_body + m.size + 2, &s), nullptr);
    }
    p.m_nChannel = m.channel;
    p.m_packetType = m.type;
    p.m_headerType = m.header;
    p.m_nTimeStamp = m.ts;
    p.m_nBodySize = m.size;
    p.m_nInfoField2 = 1;
    ASSERT_EQ(RTMP_SendPacket(pair.session.get(), &p, 0), 1);
    RTMPPacket_Free(&p);
    if (m.type == RTMP_PACKET_TYPE_CHUNK_SIZE) pair.session->m_outChunkSize = 1360;
    chunks += pair.Drain();
  }

  // Plain handshake: C0+C1, S0+S1+S2, C2 (times and randoms are zero).
  const std::string c0c1 = std::string(1, '\x03') + std::string(1536, '\0');
  const std::string s0s1s2 = std::string(1, '\x03') + std::string(3072, '\0');
  const std::string c2(1536, '\0');
  const vx_testing::ScratchDir scratch("zorvik_rtmp");
  const std::string& dir = scratch.path();
  WriteFile(dir + "/dump.txt", HexDump({{'O', c0c1}, {'I', s0s1s2}, {'O', c2}, {'O', chunks}}));
  int status = -1;
  RunTool("text2pcap -D -T 50000,1935 " + dir + "/dump.txt " + dir + "/rtmp.pcap", &status);
  ASSERT_EQ(status, 0);
  // Each message's name, header format and (for formats 0 and 1) size.
  const std::string verbose =
      RunTool("tshark -r " + dir + "/rtmp.pcap -d tcp.port==1935,rtmpt -V", &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(verbose.find("Malformed"), std::string::npos);
  std::string seen;
  size_t pos = 0;
  while (pos < verbose.size()) {
    size_t eol = verbose.find('\n', pos);
    if (eol == std::string::npos) eol = verbose.size();
    const std::string line = verbose.substr(pos, eol - pos);
    pos = eol + 1;
    const std::string msg = "Real Time Messaging Protocol (";
    if (!line.compare(0, msg.size(), msg)) {
      const std::string name = line.substr(msg.size(), line.size() - msg.size() - 1);
      if (name.compare(0, 9, "Handshake")) seen += "\n" + name.substr(0, 14);
    } else if (line.find(".. .... = Format: ") != std::string::npos) {
      seen += " f" + line.substr(line.size() - 1);
    } else if (line.find("Body size: ") != std::string::npos) {
      seen += " " + line.substr(line.find("Body size: ") + 11);
    }
  }
  EXPECT_EQ(seen,
            "\nSet Chunk Size f0 4"
            "\nVideo Data f0 3000"
            "\nVideo Data f1 2000"
            "\nAudio Data f0 100"
            "\nAMF0 Data tttt f0 50"
            "\nAudio Data f1 120"
            "\nAudio Data f2"
            "\nAudio Data f3");

  // The same bytes read back through RTMP_ReadPacket.
  ChunkPair reader;
  ASSERT_EQ(write(reader.other, chunks.data(), chunks.size()), static_cast<ssize_t>(chunks.size()));
  size_t next = 0;
  while (next < messages.size()) {
    RTMPPacket p = {};
    ASSERT_EQ(RTMP_ReadPacket(reader.session.get(), &p), 1);
    if (!p.m_body) continue;
    EXPECT_EQ(p.m_nChannel, messages[next].channel);
    EXPECT_EQ(p.m_packetType, messages[next].type);
    EXPECT_EQ(p.m_nBodySize, messages[next].size);
    if (p.m_packetType == RTMP_PACKET_TYPE_CHUNK_SIZE)
      reader.session->m_inChunkSize = static_cast<int>(AMF_DecodeInt32(p.m_body));
    RTMPPacket_Free(&p);
    ++next;
  }
}

}  // namespace
