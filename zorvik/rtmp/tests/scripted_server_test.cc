// The client against the scripted Python server of testing/rtmp_peer:
// handshake variants, server commands, publisher authentication checked
// against hashlib/base64 references, the secure token and aggregates.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "testing/support/child_process.h"
#include "zorvik/rtmp/rtmp.h"
#include "zorvik/rtmp/tests/scripted_server.h"
#include "zorvik/rtmp/tests/session_fixture.h"

namespace zorvik_rtmp_test {
namespace {

std::string Url(const char* scheme, int port, const char* path) {
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + "/" + path;
}

// The session's link texts point into `url`, which must outlive it.
int SetupUrl(RTMP* r, std::string& url, bool publish) {
  if (!RTMP_SetupURL(r, &url[0])) return 0;
  if (publish) RTMP_EnableWrite(r);
  return 1;
}

TEST(ScriptedServerTest, PlainHandshakeEchoesS1) {
  ScriptedServer server({"--handshake", "plain"});
  std::string url = Url("rtmp", server.port(), "live/a");
  Session s = NewSession();
  ASSERT_TRUE(SetupUrl(s.get(), url, true));
  ASSERT_TRUE(RTMP_Connect(s.get(), nullptr));
  EXPECT_EQ(server.Next("C0"), "3");
  EXPECT_EQ(server.Next("C1VERSION"), "00000000");
  EXPECT_EQ(server.Next("C2ECHO"), "1");
  EXPECT_TRUE(RTMP_ConnectStream(s.get(), 0));
}

TEST(ScriptedServerTest, DigestHandshakeFindsServerDigestInEitherScheme) {
  for (const char* scheme : {"0", "1"}) {
    ScriptedServer server({"--handshake", "digest", "--scheme", scheme});
    std::string url = Url("rtmp", server.port(), "live/a");
    Session s = NewSession();
    ASSERT_TRUE(SetupUrl(s.get(), url, true));
    s->Link.SWFSize = 1000;
    EXPECT_TRUE(RTMP_Connect(s.get(), nullptr)) << "scheme " << scheme;
    EXPECT_EQ(server.Next("C1VERSION"), "0a002d02");
    EXPECT_EQ(server.Next("CLIENTDIGEST"), "1");
    EXPECT_EQ(server.Next("C2SIGNED"), "1");
    EXPECT_TRUE(RTMP_ConnectStream(s.get(), 0)) << "scheme " << scheme;
  }
}

TEST(ScriptedServerTest, HandshakeRefusals) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* scheme;
  } cases[] = {
      {"corrupted server digest", {"--handshake", "corrupt"}, "rtmp"},
      {"server public key of 0", {"--handshake", "zerokey", "--scheme", "1"}, "rtmpe"},
  };
  for (const Case& c : cases) {
    ScriptedServer server(c.args);
    std::string url = Url(c.scheme, server.port(), "live/a");
    Session s = NewSession();
    ASSERT_TRUE(SetupUrl(s.get(), url, true));
    s->Link.SWFSize = 1000;
    EXPECT_FALSE(RTMP_Connect(s.get(), nullptr)) << c.name;
    EXPECT_FALSE(RTMP_IsConnected(s.get())) << c.name;
    EXPECT_EQ(server.Next("CLOSED"), "") << c.name << "\n" << server.seen();
  }
}

bool HasQueued(const RTMP* r, const char* name) {
  for (int i = 0; i < r->m_numCalls; ++i)
    if (!strcmp(r->m_methodCalls[i].name, name)) return true;
  return false;
}

TEST(ScriptedServerTest, ServerCommands) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool publish;
    int expect_playing;
    const char* line;       // a line the server must print, or null
    const char* line_rest;
  } cases[] = {
      {"ping 1234 answered with User Control 7", {"--scenario", "ping"}, true, 1, "CTRL", "7 1234"},
      {"stream not found closes", {"--scenario", "notfound"}, false, 0, nullptr, nullptr},
      {"Publish.Start without a publish result", {"--scenario", "publish_start"}, true, 1, nullptr, nullptr},
      {"connect result twice", {"--scenario", "repeat"}, true, 1, nullptr, nullptr},
      {"Set Chunk Size 0", {"--scenario", "chunksize", "--chunk-size", "0"}, true, 0, nullptr, nullptr},
      {"Set Chunk Size 2^31-1", {"--scenario", "chunksize", "--chunk-size", "2147483647"}, true, 0, nullptr, nullptr},
      {"Set Chunk Size 0xFFFFFF", {"--scenario", "chunksize", "--chunk-size", "16777215"}, true, 1, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    ScriptedServer server(c.args);
    std::string url = Url("rtmp", server.port(), "live/a");
    Session s = NewSession();
    ASSERT_TRUE(SetupUrl(s.get(), url, c.publish));
    ASSERT_TRUE(RTMP_Connect(s.get(), nullptr)) << c.name;
    EXPECT_EQ(RTMP_ConnectStream(s.get(), 0), c.expect_playing) << c.name;
    if (c.line) {
      EXPECT_EQ(server.Next(c.line), c.line_rest) << c.name;
    }
    if (!c.expect_playing) {
      EXPECT_FALSE(RTMP_IsConnected(s.get())) << c.name;
    }
    if (c.expect_playing) {
      EXPECT_FALSE(HasQueued(s.get(), "publish")) << c.name;
    }
  }
}

TEST(ScriptedServerTest, PublisherAuthenticationMatchesReference) {
  for (const char* scheme : {"adobe", "llnw"}) {
    ScriptedServer server({"--scenario", scheme, "--password", "pa55", "--connections", "3"});
    std::string url = Url("rtmp", server.port(), "live/a") + " pubUser=pub pubPasswd=pa55";
    Session s = NewSession();
    ASSERT_TRUE(SetupUrl(s.get(), url, true));
    ASSERT_TRUE(RTMP_Connect(s.get(), nullptr));
    EXPECT_TRUE(RTMP_ConnectStream(s.get(), 0)) << scheme;
    EXPECT_EQ(server.Next("APP"), "live");
    EXPECT_EQ(server.Next("APP"), std::string("live?authmod=") + scheme + "&user=pub");
    const std::string auth = server.Next("AUTH");
    const size_t space = auth.find(' ');
    ASSERT_NE(space, std::string::npos) << server.seen();
    EXPECT_EQ(auth.substr(0, space), auth.substr(space + 1)) << scheme;
  }
}

TEST(ScriptedServerTest, SecondChallengeGivesUp) {
  ScriptedServer server({"--scenario", "adobe_twice", "--password", "pa55", "--connections", "3"});
  std::string url = Url("rtmp", server.port(), "live/a") + " pubUser=pub pubPasswd=pa55";
  Session s = NewSession();
  ASSERT_TRUE(SetupUrl(s.get(), url, true));
  ASSERT_TRUE(RTMP_Connect(s.get(), nullptr));
  EXPECT_FALSE(RTMP_ConnectStream(s.get(), 0));
  RTMP_Close(s.get());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(server.Next("CLOSED"), "") << server.seen();
  EXPECT_EQ(server.Next("APP"), "<none>");
}

TEST(ScriptedServerTest, SecureTokenAnswerIsDecrypted) {
  ScriptedServer server({"--scenario", "token", "--token-plain", "hello-token-1234", "--token-key",
                         "0123456789abcdef-more"});
  std::string url = Url("rtmp", server.port(), "live/a") + " token=0123456789abcdef-more";
  Session s = NewSession();
  ASSERT_TRUE(SetupUrl(s.get(), url, true));
  ASSERT_TRUE(RTMP_Connect(s.get(), nullptr));
  EXPECT_TRUE(RTMP_ConnectStream(s.get(), 0));
  EXPECT_EQ(server.Next("TOKEN"), "hello-token-1234");
}

TEST(ScriptedServerTest, AggregateTagsAreRestampedAndMended) {
  ScriptedServer server({"--scenario", "aggregate"});
  std::string url = Url("rtmp", server.port(), "vod/a");
  Session s = NewSession();
  ASSERT_TRUE(SetupUrl(s.get(), url, false));
  ASSERT_TRUE(RTMP_Connect(s.get(), nullptr));
  ASSERT_TRUE(RTMP_ConnectStream(s.get(), 0));
  std::string flv;
  char buf[4096];
  int n;
  while ((n = RTMP_Read(s.get(), buf, sizeof buf)) > 0) flv.append(buf, n);
  // Header, then the three tags at 1000, 1040 and 1080 ms, each followed by
  // its correct previous-tag-size.
  ASSERT_EQ(flv.size(), 13u + (11 + 25 + 4) + (11 + 12 + 4) + (11 + 25 + 4));
  EXPECT_EQ(static_cast<uint8_t>(flv[4]), 0x05);
  size_t at = 13;
  for (uint32_t ts : {1000u, 1040u, 1080u}) {
    const uint32_t size = AMF_DecodeInt24(&flv[at + 1]);
    EXPECT_EQ(AMF_DecodeInt24(&flv[at + 4]), ts);
    EXPECT_EQ(AMF_DecodeInt32(&flv[at + 11 + size]), 11 + size);
    at += 11 + size + 4;
  }
}

}  // namespace
}  // namespace zorvik_rtmp_test
