// The WebSocket transport against python3-websockets peers on loopback, and
// its frame reader and handshake helpers against RFC 6455's examples.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/support/child_process.h"
#include "testing/support/loopback_ports.h"
#include "zorvik/net/base_net.h"
#include "zorvik/net/tests/net_test_util.h"
#include "zorvik/net/tests/recorder.h"
#include "zorvik/net/tests/tls_peers.h"
#include "zorvik/net/wab_socket.h"
#include "zorvik/net/ws_frame.h"
#include "zorvik/net/ws_handshake.h"

namespace zorvik_net_test {
namespace {

using NetPtr = std::unique_ptr<net::IBaseNet, NetReleaser>;

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char c : bytes) {
    text += kDigits[c >> 4];
    text += kDigits[c & 15];
  }
  return text;
}

std::string Unhex(const std::string& text) {
  std::string bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2) bytes += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
  return bytes;
}

std::string PeerCommand(const std::string& mode, const std::string& extra) {
  return "/usr/bin/python3 " + vx_testing::SourceDir() + "/testing/ws_peer/ws_peer.py " + mode +
         " --port @PORT@ " + extra;
}

struct Connection {
  Recorder recorder;
  NetPtr net;
  net::INetSend* link = nullptr;
};

void Connect(Connection* c, uint16_t port, bool tls, const char* path = nullptr) {
  c->net.reset(net::CreateWabSocket(&c->recorder, tls ? net::BASENET_ENC_TLS : net::BASENET_ENC_NONE));
  ASSERT_TRUE(c->net->ConnectTo("localhost", port, 0,
                                reinterpret_cast<unsigned char*>(const_cast<char*>(path))));
  ASSERT_TRUE(c->recorder.WaitFor([&] { return c->recorder.connected + c->recorder.failed > 0; }));
  ASSERT_EQ(c->recorder.Get(c->recorder.connected), 1);
  c->link = c->recorder.Get(c->recorder.link);
}

class WsEchoTest : public ::testing::TestWithParam<bool> {
 protected:
  static void SetUpTestSuite() {
    pki_ = new TestPki();
    pki_->Issue("server", "localhost");
    net::SetDefaultTLSCAFile(pki_->ca().c_str());
  }
  static void TearDownTestSuite() {
    net::SetDefaultTLSCAFile(nullptr);
    delete pki_;
  }
  std::string TlsArgs() const {
    return GetParam() ? "--cert " + pki_->cert("server") + " --key " + pki_->key("server") : "";
  }
  static TestPki* pki_;
};
TestPki* WsEchoTest::pki_ = nullptr;

TEST_P(WsEchoTest, MessagesOfEverySizeComeBackUnchanged) {
  auto peer = StartPeer(PeerCommand("echo", TlsArgs()), "ready");
  ASSERT_TRUE(peer);
  Connection c;
  Connect(&c, peer->port(), GetParam());
  const size_t sizes[] = {0, 1, 125, 126, 65535, 65536, 40000, 1 << 20};
  size_t expected = 0;
  for (const size_t size : sizes) {
    std::string data = RandomBytes(size, static_cast<unsigned>(size));
    EXPECT_EQ(c.link->SendData(reinterpret_cast<unsigned char*>(&data[0]), static_cast<unsigned>(size)),
              static_cast<int>(size));
    ++expected;
    ASSERT_TRUE(c.recorder.WaitFor([&] { return c.recorder.messages.size() >= expected; })) << size;
    EXPECT_TRUE(c.recorder.Get(c.recorder.messages).back() == data) << "message of " << size << " bytes differs";
  }
  EXPECT_TRUE(peer->WaitForOutput("request /"));
}

INSTANTIATE_TEST_SUITE_P(WsAndWss, WsEchoTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "wss" : "ws"; });

struct FrameLine {
  int fin, op;
  size_t len;
  std::string mask, data;
};

std::vector<FrameLine> Frames(Peer* peer) {
  std::vector<FrameLine> frames;
  std::istringstream lines(peer->Output(0));
  std::string line;
  while (std::getline(lines, line)) {
    FrameLine f{};
    char mask[64] = {}, data[64] = {};
    if (sscanf(line.c_str(), "frame fin=%d op=%d len=%zu mask=%63s data=%63s", &f.fin, &f.op, &f.len, mask, data) >= 4) {
      f.mask = mask;
      f.data = data;
      frames.push_back(f);
    }
  }
  return frames;
}

TEST(WsFramesTest, FortyThousandBytesGoAsTwoMaskedFramesAndCloseAsMaskedEmptyFrame) {
  auto peer = StartPeer(PeerCommand("raw", ""), "ready");
  ASSERT_TRUE(peer);
  Connection c;
  Connect(&c, peer->port(), false);
  std::string data = RandomBytes(40000, 7);
  ASSERT_EQ(c.link->SendData(reinterpret_cast<unsigned char*>(&data[0]), 40000), 40000);
  c.link->CloseLink();
  ASSERT_TRUE(peer->WaitForOutput("op=8"));
  const std::vector<FrameLine> frames = Frames(peer.get());
  ASSERT_EQ(frames.size(), 3u) << peer->Output(0);
  EXPECT_EQ(frames[0].fin, 0);
  EXPECT_EQ(frames[0].op, 2);
  EXPECT_EQ(frames[0].len, 32768u);
  EXPECT_EQ(frames[0].data, Hex(data.substr(0, 16)));
  EXPECT_EQ(frames[1].fin, 1);
  EXPECT_EQ(frames[1].op, 0);
  EXPECT_EQ(frames[1].len, 7232u);
  EXPECT_EQ(frames[1].data, Hex(data.substr(32768, 16)));
  EXPECT_EQ(frames[2].op, 8);
  EXPECT_EQ(frames[2].len, 0u);
  const std::set<std::string> keys{frames[0].mask, frames[1].mask, frames[2].mask};
  EXPECT_EQ(keys.size(), 3u) << "every frame has a fresh masking key";
  for (const FrameLine& f : frames) EXPECT_EQ(f.mask.size(), 8u);
  printf("40000 bytes: fin=%d op=%d len=%zu key %s; fin=%d op=%d len=%zu key %s; close key %s\n", frames[0].fin,
         frames[0].op, frames[0].len, frames[0].mask.c_str(), frames[1].fin, frames[1].op, frames[1].len,
         frames[1].mask.c_str(), frames[2].mask.c_str());
  // A local close is silent.
  EXPECT_EQ(c.recorder.Get(c.recorder.closed), 0);
}

TEST(WsFramesTest, HandshakeLinesAreSentAsTheServerExpects) {
  auto peer = StartPeer(PeerCommand("raw", ""), "ready");
  ASSERT_TRUE(peer);
  Connection c;
  Connect(&c, peer->port(), false, "/live?x=1");
  const std::string out = peer->Output(0);
  EXPECT_NE(out.find("request /live?x=1"), std::string::npos);
  EXPECT_NE(out.find("header Host: localhost:" + std::to_string(peer->port())), std::string::npos);
  EXPECT_NE(out.find("header Origin: null"), std::string::npos);
  EXPECT_NE(out.find("header Sec-WebSocket-Version: 13"), std::string::npos);
  EXPECT_NE(out.find("header User-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64)"), std::string::npos);
}

// What the server writes after its 101 answer, and what the client must do.
struct ServerBytesCase {
  const char* name;
  const char* with_answer;  // in the same write as the 101 answer
  std::vector<std::string> after;
  std::vector<std::string> delivered;
  const char* peer_sees;   // a line the peer prints
  bool session_fails;      // the link ends and OnNetClosed comes
};

TEST(WsFramesTest, ServerFramesTable) {
  const std::string big_length = "827f0000000000a00000";  // 10485760 in the 64-bit form
  const ServerBytesCase cases[] = {
      {"frame in the 101 write", "820548656c6c6f", {}, {"Hello"}, "written", false},
      {"empty binary frame", "", {"8200"}, {""}, "written", false},
      {"ping answered with its payload, not delivered", "", {"89026869", "820121"}, {"!"}, "op=10 len=2", false},
      {"pong consumed", "", {"8a00", "820121"}, {"!"}, "written", false},
      {"reserved opcode dropped", "", {"830178", "8b00", "820121"}, {"!"}, "written", false},
      {"control frame between fragments", "", {"02026162", "8900", "80026364"}, {"abcd"}, "op=10 len=0", false},
      {"64-bit length of 10 MiB", "", {big_length}, {}, "eof", true},
      {"masked server frame", "", {"8281000000004a"}, {}, "eof", true},
      {"fragmented message over 10 MiB", "", {"bigfrag"}, {}, "eof", true},
      {"close frame", "", {"880203e8"}, {}, "op=8", true},
  };
  for (const ServerBytesCase& k : cases) {
    SCOPED_TRACE(k.name);
    std::string extra;
    if (*k.with_answer) extra += std::string(" --with-answer ") + k.with_answer;
    if (!k.after.empty()) {
      extra += " --after";
      for (const std::string& h : k.after) extra += " " + h;
    }
    auto peer = StartPeer(PeerCommand("raw", extra), "ready");
    ASSERT_TRUE(peer);
    Connection c;
    Connect(&c, peer->port(), false);
    ASSERT_TRUE(peer->WaitForOutput("written"));
    ASSERT_TRUE(peer->WaitForOutput(k.peer_sees)) << peer->Output(0);
    if (k.session_fails) {
      ASSERT_TRUE(c.recorder.WaitFor([&] { return c.recorder.closed > 0; }));
    } else {
      ASSERT_TRUE(c.recorder.WaitFor([&] { return c.recorder.messages.size() >= k.delivered.size(); }));
      // A last message proves nothing else is still on its way.
      std::string last = "end";
      EXPECT_EQ(c.link->SendData(reinterpret_cast<unsigned char*>(&last[0]), 3), 3);
      ASSERT_TRUE(peer->WaitForOutput("data=" + Hex(last)));
    }
    EXPECT_EQ(c.recorder.Get(c.recorder.messages), k.delivered);
    EXPECT_EQ(c.recorder.Get(c.recorder.closed), k.session_fails ? 1 : 0);
    EXPECT_EQ(c.recorder.Get(c.recorder.failed), 0);
  }
}

TEST(WsKeepAliveTest, ServerPingsKeepTheSessionOpenAndAreNotDelivered) {
  auto peer = StartPeer(PeerCommand("echo", "--ping-interval 1 --ping-timeout 1"), "ready");
  ASSERT_TRUE(peer);
  Connection c;
  Connect(&c, peer->port(), false);
  c.net->AdviseTimer(1);
  const auto start = std::chrono::steady_clock::now();
  c.recorder.WaitFor([&] { return c.recorder.closed > 0 || c.recorder.messages.size() > 0; }, 10000);
  printf("open for %lld ms with 1 s pings, %d ticks\n", static_cast<long long>(ElapsedMs(start)),
         c.recorder.Get(c.recorder.ticks));
  EXPECT_EQ(c.recorder.Get(c.recorder.closed), 0);
  EXPECT_TRUE(c.recorder.Get(c.recorder.messages).empty());
  EXPECT_TRUE(c.recorder.Get(c.recorder.tick_link_null));
  std::string probe = "still open";
  ASSERT_EQ(c.link->SendData(reinterpret_cast<unsigned char*>(&probe[0]), 10), 10);
  ASSERT_TRUE(c.recorder.WaitFor([&] { return c.recorder.messages.size() == 1; }));
  EXPECT_EQ(c.recorder.Get(c.recorder.messages)[0], probe);
}

TEST(WsFailureTest, RefusedUpgradeRefusedConnectAndSilentServerReportOneFailure) {
  // An HTTP server that answers 404.
  auto http = StartPeer("/usr/bin/socat TCP-LISTEN:@PORT@,bind=127.0.0.1,reuseaddr,fork "
                        "SYSTEM:'printf \"HTTP/1.1 404 Not Found\\r\\n\\r\\n\"; sleep 5'",
                        "");
  ASSERT_TRUE(http);
  vx_testing::RefusingLoopbackPort refusing;
  // A listener that takes the connection and never answers the upgrade:
  // the first tick past 5 s gives up.
  uint16_t silent_port = 0;
  const int silent = vx_testing::ListenOnLoopback(4, &silent_port);
  ASSERT_GE(silent, 0);
  for (const uint16_t port : {http->port(), refusing.port(), silent_port}) {
    Recorder recorder;
    NetPtr ws(net::CreateWabSocket(&recorder, net::BASENET_ENC_NONE));
    ASSERT_TRUE(ws->ConnectTo("127.0.0.1", port, 0, nullptr));
    ASSERT_TRUE(recorder.WaitFor([&] { return recorder.failed > 0; }, 60000));
    EXPECT_EQ(recorder.Get(recorder.failed), 1);
    EXPECT_EQ(recorder.Get(recorder.connected) + recorder.Get(recorder.closed), 0);
  }
  close(silent);
}

// Server mode answers the RFC 6455 section 1.3 request.
TEST(WsServerTest, AnswersTheRfcKeyAndReadsMaskedFrames) {
  Recorder messages;
  NetPtr server(net::CreateWabSocket(&messages, net::BASENET_ENC_NONE));
  server->SetBaseOption(net::BASEOPT_BIND_ADDRESS, htonl(INADDR_LOOPBACK), nullptr, nullptr);
  const uint16_t port = vx_testing::FreeLoopbackPort();
  ASSERT_TRUE(server->BuildServer(&messages, port));
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  // The request and the section 5.7 masked "Hello" in one write.
  const std::string request =
      "GET /chat HTTP/1.1\r\nHost: server.example.com\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n" +
      Unhex("818537fa213d7f9f4d5158");
  ASSERT_EQ(send(s, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  std::string answer;
  char buffer[512];
  timeval tv{20, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  while (answer.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = recv(s, buffer, sizeof(buffer), 0);
    if (n <= 0) break;
    answer.append(buffer, static_cast<size_t>(n));
  }
  close(s);
  EXPECT_EQ(answer.substr(0, 34), "HTTP/1.1 101 Switching Protocols\r\n");
  EXPECT_NE(answer.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"), std::string::npos) << answer;
  ASSERT_TRUE(messages.WaitFor([&] { return messages.messages.size() == 1; }));
  EXPECT_EQ(messages.Get(messages.messages)[0], "Hello");
  EXPECT_EQ(messages.Get(messages.clients_connected), 1);
}

TEST(WsHandshakeTest, AcceptValueOfTheRfcKey) {
  char accept[net::kWsAcceptSize];
  net::WsAcceptValue("dGhlIHNhbXBsZSBub25jZQ==", accept);
  EXPECT_STREQ(accept, "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  char key[net::kWsKeySize], other[net::kWsKeySize];
  ASSERT_TRUE(net::MakeWsClientKey(key));
  ASSERT_TRUE(net::MakeWsClientKey(other));
  EXPECT_EQ(strlen(key), 24u);
  EXPECT_STRNE(key, other);
}

TEST(WsHandshakeTest, UpgradeRequestReaderRefusals) {
  struct Case {
    const char* header;
    net::WsUpgradeRequest expected;
    const char* key;
  } cases[] = {
      {"GET / HTTP/1.1\r\nConnection: Upgrade\r\nSec-WebSocket-Key: abc\r\n\r\n", net::WsUpgradeRequest::kAccepted,
       "abc"},
      {"GET / HTTP/1.1\r\nConnection: Upgrade\r\nSec-WebSocket-Key:abc", net::WsUpgradeRequest::kAccepted, "abc"},
      {"GET / HTTP/1.0\r\nConnection: Upgrade\r\nSec-WebSocket-Key: abc\r\n\r\n",
       net::WsUpgradeRequest::kNotWebSocket, ""},
      {"GET / HTTP/1.1\r\nconnection: upgrade\r\nSec-WebSocket-Key: abc\r\n\r\n",
       net::WsUpgradeRequest::kNotWebSocket, ""},
      {"GET / HTTP/1.1\r\nConnection: Upgrade\r\n\r\n", net::WsUpgradeRequest::kNoKey, ""},
  };
  for (const Case& c : cases) {
    std::string key;
    EXPECT_EQ(net::ReadWsUpgradeRequest(c.header, &key), c.expected) << c.header;
    if (c.expected == net::WsUpgradeRequest::kAccepted) {
      EXPECT_EQ(key, c.key);
    }
  }
}

// RFC 6455 section 5.7, as a client reads them (unmasked) and as a server
// reads them (masked).
TEST(WsFrameReaderTest, RfcExamplesInAnyChunkingAreReadOnceEach) {
  const std::string unmasked = Unhex("810548656c6c6f" "010348656c" "80026c6f" "890548656c6c6f") +
                               Unhex("827e0100") + std::string(256, 'a') + Unhex("827f0000000000010000") +
                               std::string(65536, 'b');
  const std::vector<std::pair<int, std::string>> unmasked_frames = {
      {0x81, "Hello"}, {0x01, "Hel"}, {0x80, "lo"}, {0x89, "Hello"}, {0x82, std::string(256, 'a')},
      {0x82, std::string(65536, 'b')}};
  const std::string masked = Unhex("818537fa213d7f9f4d5158" "8a8537fa213d7f9f4d5158");
  const std::vector<std::pair<int, std::string>> masked_frames = {{0x81, "Hello"}, {0x8A, "Hello"}};
  struct Stream {
    bool masked;
    const std::string* bytes;
    const std::vector<std::pair<int, std::string>>* frames;
  } streams[] = {{false, &unmasked, &unmasked_frames}, {true, &masked, &masked_frames}};
  const std::vector<std::vector<size_t>> chunkings = {{1}, {3}, {1, 3, 2, 7, 65537, 5}};
  for (const Stream& s : streams) {
    for (const auto& pattern : chunkings) {
      net::WsFrameReader reader(s.masked);
      std::vector<std::pair<int, std::string>> got;
      std::string copy = *s.bytes;
      size_t at = 0;
      for (size_t i = 0; at < copy.size(); ++i) {
        const size_t n = std::min(pattern[i % pattern.size()], copy.size() - at);
        std::string chunk = copy.substr(at, n);
        ASSERT_EQ(reader.Read(reinterpret_cast<unsigned char*>(&chunk[0]), static_cast<unsigned>(n),
                              [&](const net::WsFrame& f) {
                                got.emplace_back((f.fin ? 0x80 : 0) | static_cast<int>(f.opcode),
                                                 std::string(reinterpret_cast<char*>(f.payload), f.length));
                                return true;
                              }),
                  net::WsReadResult::kDone);
        at += n;
      }
      EXPECT_EQ(got, *s.frames) << "masked " << s.masked << ", chunk " << pattern[0];
      EXPECT_EQ(reader.pending(), 0u);
    }
  }
}

TEST(WsFrameReaderTest, KeepsExactlyTheUnreadBytesOfTheNextFrame) {
  net::WsFrameReader reader(false);
  std::string stream = Unhex("820548656c6c6f" "827e01");
  int frames = 0;
  std::string first = stream.substr(0, 3), second = stream.substr(3, 3), third = stream.substr(6);
  auto count = [&](const net::WsFrame&) { return ++frames, true; };
  reader.Read(reinterpret_cast<unsigned char*>(&first[0]), 3, count);
  reader.Read(reinterpret_cast<unsigned char*>(&second[0]), 3, count);
  EXPECT_EQ(frames, 0);
  reader.Read(reinterpret_cast<unsigned char*>(&third[0]), static_cast<unsigned>(third.size()), count);
  EXPECT_EQ(frames, 1);
  EXPECT_EQ(reader.pending(), 3u);
}

TEST(WsFrameReaderTest, RefusesTenMiBFramesAndWrongMaskBits) {
  struct Case {
    bool masked;
    const char* hex;
    net::WsReadResult expected;
  } cases[] = {
      {false, "827f0000000000a00000", net::WsReadResult::kTooLong},
      {false, "827f00000000009fffff", net::WsReadResult::kDone},
      {false, "8281000000004a", net::WsReadResult::kWrongMask},
      {true, "82014a", net::WsReadResult::kWrongMask},
  };
  for (const Case& c : cases) {
    net::WsFrameReader reader(c.masked);
    std::string bytes = Unhex(c.hex);
    EXPECT_EQ(reader.Read(reinterpret_cast<unsigned char*>(&bytes[0]), static_cast<unsigned>(bytes.size()),
                          [](const net::WsFrame&) { return true; }),
              c.expected)
        << c.hex;
  }
}

}  // namespace
}  // namespace zorvik_net_test
