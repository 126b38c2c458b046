// The WebSocket transport against python3-websockets peers on loopback, and
// its frame reader and handshake helpers against RFC 6455's examples.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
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
#include "zorvik/net/tests/ws_test_util.h"
#include "zorvik/net/wab_socket.h"
#include "zorvik/net/ws_frame.h"
#include "zorvik/net/ws_handshake.h"

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime (GCC ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace zorvik_net_test {
namespace {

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
  auto peer = StartPeer(PeerCommand("echo", TlsArgs()), "ready @PORT@");
  ASSERT_TRUE(peer);
  Connection c;
  Connect(&c, peer->port(), GetParam());
  // The last just under the 10 MiB cap.
  const size_t sizes[] = {0, 1, 125, 126, 65535, 65536, 40000, 1 << 20, 9600000};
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
  auto peer = StartPeer(PeerCommand("raw", ""), "ready @PORT@");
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
  auto peer = StartPeer(PeerCommand("raw", ""), "ready @PORT@");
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

// Counts what a reconnecting client gets without keeping the messages.
class ReconnectCounter : public net::ISocketDumpoConnectionCallback {
 public:
  explicit ReconnectCounter(const std::string& expected) : expected_(expected) {}
  void OnServerConnected(bool ok, void**, net::INetSend* link) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ok) link_ = link;
    ok ? ++connected_ : ++failed_;
    changed_.notify_all();
  }
  void OnNetDataArrive(unsigned char* data, unsigned size, void*, net::INetSend*) override {
    if (!data) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (size == expected_.size() && memcmp(data, expected_.data(), size) == 0) ++echoes_;
    changed_.notify_all();
  }
  void OnNetClosed(void*) override {}

  // Waits for the next connection; its link, or null when it failed.
  net::INetSend* WaitConnected(int round) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(120), [&] { return connected_ + failed_ >= round; });
    if (connected_ != round) ADD_FAILURE() << connected_ << " connected, " << failed_ << " failed";
    return connected_ == round ? link_ : nullptr;
  }
  bool WaitEchoes(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(120), [&] { return echoes_ >= count; });
  }

 private:
  const std::string& expected_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int connected_ = 0;
  int failed_ = 0;
  int echoes_ = 0;
  net::INetSend* link_ = nullptr;
};

// Memory the process holds: resident pages, or under ASan (whose freed
// memory waits in quarantine) the bytes allocated and not freed.
int64_t HeldBytes() {
#if defined(__SANITIZE_ADDRESS__)
  return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#else
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  }
  return -1;
#endif
}

TEST(WsReconnectTest, TwentyReconnectsReceivingFourMiBEachKeepMemoryBounded) {
  auto peer = StartPeer(PeerCommand("echo", ""), "ready @PORT@");
  ASSERT_TRUE(peer);
  const std::string message = RandomBytes(4 << 20, 54);
  ReconnectCounter counter(message);
  NetPtr net(net::CreateWabSocket(&counter, net::BASENET_ENC_NONE));
  std::vector<int64_t> held;
  for (int round = 1; round <= 20; ++round) {
    // Closing a session detaches the callback; each connect sets it again.
    net->SetBaseOption(net::BASEOPT_SET_CALLBACK, 0, nullptr, &counter);
    ASSERT_TRUE(net->ConnectTo("127.0.0.1", peer->port(), 0, nullptr)) << "round " << round;
    net::INetSend* link = counter.WaitConnected(round);
    ASSERT_NE(link, nullptr) << "round " << round;
    ASSERT_EQ(link->SendData(reinterpret_cast<unsigned char*>(const_cast<char*>(message.data())),
                             static_cast<unsigned>(message.size())),
              static_cast<int>(message.size()));
    ASSERT_TRUE(counter.WaitEchoes(round)) << "round " << round;
    link->CloseLink();
    held.push_back(HeldBytes());
  }
  std::string figures;
  for (const int64_t bytes : held) figures += std::to_string(bytes >> 20) + " ";
  printf("MiB held after each of 20 reconnects: %s\n", figures.c_str());
  // Each session that stayed would keep its 4 MiB frame buffer: 60 MiB
  // more by the last round. Up to two sessions' buffers come and go.
  const int64_t first_five = *std::max_element(held.begin(), held.begin() + 5);
  for (size_t i = 5; i < held.size(); ++i) {
    EXPECT_LT(held[i] - first_five, 16 << 20) << "after reconnect " << i + 1 << ": " << figures;
  }
}

TEST(WsKeepAliveTest, ServerPingsKeepTheSessionOpenAndAreNotDelivered) {
  // A ping a second, each to be answered within 4 s (a loaded machine under
  // the address checker has taken over 1 s); unanswered, the peer closes
  // within the 10 s watched.
  auto peer = StartPeer(PeerCommand("echo", "--ping-interval 1 --ping-timeout 4"), "ready @PORT@");
  ASSERT_TRUE(peer);
  Connection c;
  Connect(&c, peer->port(), false);
  c.net->AdviseTimer(1);
  const auto start = std::chrono::steady_clock::now();
  c.recorder.WatchFor([&] { return c.recorder.closed > 0 || c.recorder.messages.size() > 0; }, 10000);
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

TEST(WsFrameReaderTest, RefusesTenMiBFramesWrongMaskBitsAndBrokenFrameHeaders) {
  struct Case {
    bool masked;
    std::string hex;
    net::WsReadResult expected;
  } cases[] = {
      {false, "827f0000000000a00000", net::WsReadResult::kTooLong},
      {false, "827f00000000009fffff", net::WsReadResult::kDone},
      {false, "8281000000004a", net::WsReadResult::kWrongMask},
      {true, "82014a", net::WsReadResult::kWrongMask},
      // RSV bits without an extension, fragmented or long control frames.
      {false, "c20548656c6c6f", net::WsReadResult::kProtocolError},
      {false, "a200", net::WsReadResult::kProtocolError},
      {false, "9200", net::WsReadResult::kProtocolError},
      {false, "0900", net::WsReadResult::kProtocolError},
      {false, "897e007e", net::WsReadResult::kProtocolError},
      {true, "00800000000088fe007e", net::WsReadResult::kProtocolError},
      {false, "8a7d" + std::string(250, '6'), net::WsReadResult::kDone},
      {false, "020161" "8900" "80016a", net::WsReadResult::kDone},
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
