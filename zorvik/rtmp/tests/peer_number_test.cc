// Numbers the client keeps as ints: a value outside int's range, or not a
// number, is refused with a log line and changes nothing it guards. The
// sanitizer build runs this with UBSan halting on any bad conversion.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "zorvik/foundation/tests/log_test_support.h"
#include "zorvik/rtmp/rtmp.h"
#include "zorvik/rtmp/tests/chunk_pair.h"

using namespace zorvik_rtmp_test;

namespace {

// A command: name, transaction id, null, then `arg` unless it is absent.
std::string CommandBody(const char* name, double txn, const double* arg = nullptr) {
  char buf[128];
  char* const end = buf + sizeof buf;
  AmfString method{const_cast<char*>(name), static_cast<int>(strlen(name))};
  char* p = AMF_EncodeString(buf, end, &method);
  p = AMF_EncodeNumber(p, end, txn);
  *p++ = AMF_NULL;
  if (arg) p = AMF_EncodeNumber(p, end, *arg);
  return std::string(buf, p);
}

int Receive(RTMP* r, uint8_t type, std::string body) {
  RTMPPacket p = {};
  p.m_packetType = type;
  p.m_body = &body[0];
  p.m_nBodySize = static_cast<uint32_t>(body.size());
  return RTMP_ClientPacket(r, &p);
}

class RtmpPeerNumbers : public ::testing::Test {
 protected:
  void SetUp() override { SetLogSink(&m_sink); }
  void TearDown() override { SetLogSink(nullptr); }
  // Lines from here on only.
  void Mark() { m_mark = m_sink.Lines().size(); }
  bool Logged(const std::string& text) {
    const std::vector<std::string> lines = m_sink.Lines();
    for (size_t i = m_mark; i < lines.size(); ++i) {
      if (lines[i].find(text) != std::string::npos) return true;
    }
    return false;
  }
  zorvik::testing_support::LineSink m_sink;
  size_t m_mark = 0;
};

struct OutOfRange {
  double value;
  const char* text;  // as the log line prints it
};

const OutOfRange kAmfNumbers[] = {
    {2147483648.0, "2.14748e+09"},
    {-2147483649.0, "-2.14748e+09"},
    {1e300, "1e+300"},
    {std::numeric_limits<double>::quiet_NaN(), "nan"},
    {std::numeric_limits<double>::infinity(), "inf"},
    {2.8e14, "2.8e+14"},
};

TEST_F(RtmpPeerNumbers, AmfNumbersOutsideIntAreRefused) {
  for (const OutOfRange& n : kAmfNumbers) {
    SCOPED_TRACE(n.text);
    {
      // _result for a pending call: the call stays pending.
      ChunkPair pair;
      RTMP* r = pair.session.get();
      Mark();
      ASSERT_EQ(RTMP_SendCreateStream(r), 1);
      ASSERT_EQ(r->m_numCalls, 1);
      Receive(r, RTMP_PACKET_TYPE_INVOKE, CommandBody("_result", n.value));
      EXPECT_TRUE(Logged(std::string("[RTMP] transaction id ") + n.text + " out of range, refused"));
      EXPECT_EQ(r->m_numCalls, 1);
      EXPECT_EQ(RTMP_IsConnected(r), 1);
    }
    {
      // _error of a publisher: the call stays pending.
      ChunkPair pair;
      RTMP* r = pair.session.get();
      Mark();
      RTMP_EnableWrite(r);
      ASSERT_EQ(RTMP_SendCreateStream(r), 1);
      Receive(r, RTMP_PACKET_TYPE_INVOKE, CommandBody("_error", n.value));
      EXPECT_TRUE(Logged(std::string("[RTMP] transaction id ") + n.text + " out of range, refused"));
      EXPECT_EQ(r->m_numCalls, 1);
    }
    {
      // The stream id createStream answers with: no stream, the connection ends.
      ChunkPair pair;
      RTMP* r = pair.session.get();
      Mark();
      ASSERT_EQ(RTMP_SendCreateStream(r), 1);
      // The peer has nothing more to say: the close the refusal brings
      // finds the peer's side ended and does not wait for it.
      ASSERT_EQ(shutdown(pair.other, SHUT_WR), 0);
      Receive(r, RTMP_PACKET_TYPE_INVOKE, CommandBody("_result", 1.0, &n.value));
      EXPECT_TRUE(Logged(std::string("[RTMP] stream id ") + n.text + " out of range, refused"));
      EXPECT_EQ(r->m_numCalls, 0);
      EXPECT_EQ(r->m_stream_id, -1);
      EXPECT_EQ(RTMP_IsConnected(r), 0);
    }
    {
      // A call sent with such an id is sent but never waited for.
      ChunkPair pair;
      RTMP* r = pair.session.get();
      Mark();
      std::string body = CommandBody("createStream", n.value);
      RTMPPacket p = {};
      p.m_nChannel = 3;
      p.m_headerType = RTMP_PACKET_SIZE_MEDIUM;
      p.m_packetType = RTMP_PACKET_TYPE_INVOKE;
      char buf[RTMP_MAX_HEADER_SIZE + 128];
      memcpy(buf + RTMP_MAX_HEADER_SIZE, body.data(), body.size());
      p.m_body = buf + RTMP_MAX_HEADER_SIZE;
      p.m_nBodySize = static_cast<uint32_t>(body.size());
      EXPECT_EQ(RTMP_SendPacket(r, &p, 1), 1);
      EXPECT_TRUE(Logged(std::string("[RTMP] queued call's transaction id ") + n.text + " out of range, refused"));
      EXPECT_EQ(r->m_numCalls, 0);
    }
  }
}

TEST_F(RtmpPeerNumbers, ControlValuesAboveIntAreRefused) {
  struct Case {
    uint8_t type;
    const char* body;
    const char* line;
  } cases[] = {
      {RTMP_PACKET_TYPE_SERVER_BW, "\x80\x00\x00\x00", "[RTMP] window acknowledgement size 2.14748e+09 out of range, refused"},
      {RTMP_PACKET_TYPE_SERVER_BW, "\xff\xff\xff\xff", "[RTMP] window acknowledgement size 4.29497e+09 out of range, refused"},
      {RTMP_PACKET_TYPE_CLIENT_BW, "\x80\x00\x00\x00\x01", "[RTMP] peer bandwidth 2.14748e+09 out of range, refused"},
      {RTMP_PACKET_TYPE_CLIENT_BW, "\xff\xff\xff\xff\x01", "[RTMP] peer bandwidth 4.29497e+09 out of range, refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Session s = NewSession();
    Mark();
    Receive(s.get(), c.type, std::string(c.body, c.type == RTMP_PACKET_TYPE_SERVER_BW ? 4 : 5));
    EXPECT_TRUE(Logged(c.line));
    EXPECT_EQ(s->m_nServerBW, 2500000);
    EXPECT_EQ(s->m_nClientBW, 2500000);
    EXPECT_EQ(s->m_nClientBW2, 2);
  }
}

TEST_F(RtmpPeerNumbers, NumbersWithinIntAreTaken) {
  ChunkPair pair;
  RTMP* r = pair.session.get();
  ASSERT_EQ(RTMP_SendCreateStream(r), 1);
  const double id = 2147483647.0;
  Receive(r, RTMP_PACKET_TYPE_INVOKE, CommandBody("_result", 1.0, &id));
  EXPECT_EQ(r->m_stream_id, 2147483647);
  EXPECT_EQ(RTMP_IsConnected(r), 1);
  Receive(r, RTMP_PACKET_TYPE_SERVER_BW, std::string("\x7f\xff\xff\xff", 4));
  Receive(r, RTMP_PACKET_TYPE_CLIENT_BW, std::string("\x00\x10\x00\x00\x01", 5));
  EXPECT_EQ(r->m_nServerBW, 2147483647);
  EXPECT_EQ(r->m_nClientBW, 0x100000);
  EXPECT_EQ(r->m_nClientBW2, 1);
  EXPECT_FALSE(Logged("out of range"));
}

}  // namespace
