// RTMP_Read turning played messages into FLV: the first block, which
// gathers the untimed tags to set the header's audio/video flags.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "zorvik/rtmp/rtmp.h"
#include "zorvik/rtmp/tests/chunk_pair.h"

using namespace zorvik_rtmp_test;

namespace {

struct Message {
  uint8_t type;
  uint32_t ts;
  uint32_t size;
  char fill;
};

// Plays `messages` to a fresh session and returns all RTMP_Read gives.
std::string ReadAll(const std::vector<Message>& messages, int read_size) {
  ChunkPair server;
  Session reader = NewSession();
  reader->m_sb.sb_socket = server.other;
  server.other = -1;
  for (const Message& m : messages) {
    if (!server.Send(4, m.type, RTMP_PACKET_SIZE_LARGE, m.ts, m.size, m.fill, 1)) return "<send failed>";
  }
  shutdown(server.session->m_sb.sb_socket, SHUT_WR);
  std::string flv;
  std::vector<char> buf(read_size);
  int n;
  while ((n = RTMP_Read(reader.get(), buf.data(), read_size)) > 0) flv.append(buf.data(), n);
  return flv;
}

TEST(RtmpFlvRead, FirstBlockSetsFlagsFromTagsBeforeItsLimit) {
  constexpr uint8_t kAudio = RTMP_PACKET_TYPE_AUDIO;
  constexpr uint8_t kVideo = RTMP_PACKET_TYPE_VIDEO;
  struct Case {
    const char* name;
    std::vector<Message> messages;
    uint8_t flags;
  };
  const Case cases[] = {
      {"small tags, both kinds", {{kVideo, 0, 1000, 'v'}, {kAudio, 0, 500, 'a'}, {kVideo, 40, 300, 'w'}}, 0x05},
      {"first timed tag ends it", {{kVideo, 0, 900, 'v'}, {kVideo, 40, 300, 'w'}, {kAudio, 40, 50, 'a'}}, 0x01},
      // 13 + 2 * (11 + 70000 + 4) bytes passes the 128 KB block: the second
      // tag ends it, so the audio after it does not count.
      {"tags past 128 KB", {{kVideo, 0, 70000, 'v'}, {kVideo, 0, 70000, 'w'}, {kAudio, 0, 30, 'a'}}, 0x01},
      {"tags to just under 128 KB",
       {{kVideo, 0, 65000, 'v'}, {kVideo, 0, 131072 - 13 - 2 * 15 - 65000 - 4, 'w'}, {kAudio, 0, 30, 'a'}},
       0x05},
  };
  for (const Case& c : cases) {
    for (int read_size : {7, 65536}) {
      SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(read_size));
      const std::string flv = ReadAll(c.messages, read_size);
      ASSERT_GE(flv.size(), 13u);
      EXPECT_EQ(flv.substr(0, 3), "FLV");
      EXPECT_EQ(static_cast<uint8_t>(flv[4]), c.flags);
      // Every tag whole and in order, its body intact.
      size_t at = 13;
      for (const Message& m : c.messages) {
        ASSERT_LE(at + 11 + m.size + 4, flv.size());
        EXPECT_EQ(static_cast<uint8_t>(flv[at]), m.type);
        EXPECT_EQ(AMF_DecodeInt24(&flv[at + 1]), m.size);
        EXPECT_EQ(AMF_DecodeInt24(&flv[at + 4]), m.ts);
        EXPECT_EQ(flv.find_first_not_of(m.fill, at + 11), at + 11 + m.size);
        EXPECT_EQ(AMF_DecodeInt32(&flv[at + 11 + m.size]), 11 + m.size);
        at += 11 + m.size + 4;
      }
      EXPECT_EQ(at, flv.size());
    }
  }
}

}  // namespace
