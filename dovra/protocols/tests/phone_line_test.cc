// The packet socket's framing and the phone-line client against the fake Q
// server of testing/qserver/.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>


#include "dovra/protocols/packet_sock.h"
#include "dovra/protocols/phone_line_handler.h"
#include "dovra/protocols/tests/handler_test_support.h"
#include "dovra/protocols/tests/qserver_peer.h"
#include "testing/support/loopback_ports.h"

namespace {

namespace net = dovra::net;
using handler_test::LogCapture;
using qserver_test::ServerLines;
using qserver_test::StartQServer;

std::string Hex(const unsigned char* data, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 15];
  }
  return out;
}

std::vector<unsigned char> Bytes(const std::string& hex) {
  std::vector<unsigned char> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// A link that keeps what is sent and accepts what it is told to.
class FakeLink : public net::INetSend {
 public:
  bool GetPeerInfo(unsigned*, unsigned*) override { return true; }
  bool GetLocalInfo(unsigned*, unsigned*) override { return true; }
  int ExposeSocket() override { return -1; }
  int GetSocket() override { return -1; }
  int SendData(unsigned char* data, unsigned size) override {
    int take = static_cast<int>(size);
    if (!accept.empty()) {
      take = std::min(take, accept.front());
      accept.erase(accept.begin());
    }
    if (take > 0) sent += Hex(data, static_cast<size_t>(take));
    return take;
  }
  int GetPendingSize() override { return 0; }
  bool GiveSender(net::INetSend*) override { return false; }
  bool TakeSender(void*) override { return false; }
  bool SetSenderOption(net::SenderOptions, unsigned, unsigned char*, void*) override { return true; }
  void CloseLink() override { ++closes; }
  void CloseCtx() override {}

  std::vector<int> accept;  // per call, the bytes taken
  std::string sent;         // hex
  int closes = 0;
};

// The user of a session: every payload and close, in order.
class Collector : public net::ISocketDumpoConnectionCallback {
 public:
  void OnServerConnected(bool, void**, net::INetSend*) override {}
  void OnNetDataArrive(unsigned char* data, unsigned size, void*, net::INetSend*) override {
    events.push_back(data ? "pkt " + Hex(data, size) : std::string("tick"));
    if (data) sizes.push_back(size);
  }
  void OnNetClosed(void*) override { events.push_back("closed"); }
  std::vector<std::string> events;
  std::vector<unsigned> sizes;
};

struct SessionFixture {
  SessionFixture() : owner(static_cast<CPacketSock*>(CreatePacketSock(&user))), session(owner, &link, nullptr, &user) {}
  ~SessionFixture() { owner->ReleaseNet(); }
  void Feed(const std::vector<unsigned char>& bytes, const std::vector<size_t>& cuts) {
    size_t from = 0;
    for (size_t cut : cuts) {
      session.AddToInnerBuffer(bytes.data() + from, static_cast<unsigned>(cut - from));
      from = cut;
    }
    session.AddToInnerBuffer(bytes.data() + from, static_cast<unsigned>(bytes.size() - from));
  }
  Collector user;
  FakeLink link;
  CPacketSock* owner;
  CPSSession session;
};

// Two packets: an invite answer holding 7 and a 1-byte payload.
const std::string kTwoPackets = "08000000" "0000001200000007" "01000000" "ab";

TEST(PacketSessionTest, DeliversEveryPacketOnceWhateverTheSplits) {
  const std::vector<unsigned char> bytes = Bytes(kTwoPackets);
  const std::vector<std::string> both = {"pkt 0000001200000007", "pkt ab"};
  // One read, a split at every position, and one byte at a time.
  std::vector<std::vector<size_t>> splits = {{}};
  for (size_t cut = 1; cut < bytes.size(); ++cut) splits.push_back({cut});
  std::vector<size_t> every;
  for (size_t cut = 1; cut < bytes.size(); ++cut) every.push_back(cut);
  splits.push_back(every);
  for (const auto& cuts : splits) {
    SessionFixture f;
    f.Feed(bytes, cuts);
    EXPECT_EQ(both, f.user.events) << "cuts " << cuts.size() << (cuts.empty() ? 0 : cuts[0]);
    EXPECT_EQ(0u, f.session.buffered());
  }
  // Byte by byte, the first packet arrives with its last byte, not before.
  SessionFixture f;
  for (size_t i = 0; i < 11; ++i) f.session.AddToInnerBuffer(&bytes[i], 1);
  EXPECT_TRUE(f.user.events.empty());
  f.session.AddToInnerBuffer(&bytes[11], 1);
  EXPECT_EQ(std::vector<std::string>{"pkt 0000001200000007"}, f.user.events);
}

TEST(PacketSessionTest, ShortFirstReadWaitsInAKilobyteBuffer) {
  SessionFixture f;
  const std::vector<unsigned char> bytes = Bytes(kTwoPackets);
  f.session.AddToInnerBuffer(bytes.data(), 2);
  EXPECT_EQ(2u, f.session.buffered());
  EXPECT_GE(f.session.capacity(), 1024u);
  f.session.AddToInnerBuffer(bytes.data() + 2, static_cast<unsigned>(bytes.size() - 2));
  EXPECT_EQ((std::vector<std::string>{"pkt 0000001200000007", "pkt ab"}), f.user.events);
}

TEST(PacketSessionTest, EmptyPacketNeedsAByteBehindIt) {
  SessionFixture f;
  // An empty packet as the last 4 bytes stays until more comes.
  f.Feed(Bytes("00000000"), {});
  EXPECT_TRUE(f.user.events.empty());
  EXPECT_EQ(4u, f.session.buffered());
  f.Feed(Bytes("01000000cd"), {});
  EXPECT_EQ((std::vector<std::string>{"pkt ", "pkt cd"}), f.user.events);
  EXPECT_EQ(0u, f.session.buffered());
}

// The largest payload is taken; one byte more ends the connection: the user
// hears of the close, the link is closed and nothing more is delivered.
TEST(PacketSessionTest, OversizedHeaderEndsTheConnection) {
  LogCapture log;
  {
    SessionFixture f;
    std::vector<unsigned char> bytes = Bytes("0000a000");
    bytes.resize(4 + kMaxPacketPayload, 0x5a);
    f.Feed(bytes, {4, 1000, 4 + kMaxPacketPayload - 1});
    ASSERT_EQ(1u, f.user.sizes.size());
    EXPECT_EQ(kMaxPacketPayload, f.user.sizes[0]);
    EXPECT_EQ(0, f.link.closes);
  }
  SessionFixture f;
  f.Feed(Bytes("08000000" "0000001200000001" "0100a000" "00"), {});
  EXPECT_EQ((std::vector<std::string>{"pkt 0000001200000001", "closed"}), f.user.events);
  EXPECT_EQ(1, f.link.closes);
  EXPECT_FALSE(f.session.active());
  EXPECT_EQ(1, log.Count("[CPSSession] Error! packet too large, break connection (10485761 bytes)"));
  f.Feed(Bytes("08000000" "0000001200000002"), {});
  EXPECT_EQ(2u, f.user.events.size());
  EXPECT_EQ(0, f.session.SendData(Bytes("00").data(), 1));
}

TEST(PacketSessionTest, FramedSendsAndRefusals) {
  struct Case {
    std::vector<int> accept;
    int result;
    std::string wire;
  } cases[] = {
      {{}, 3, "03000000aabbcc"},
      {{4, 2}, 2, "03000000aabb"},  // the count the link took
      {{3}, 0, "030000"},           // a short header: no payload
  };
  for (const Case& c : cases) {
    SessionFixture f;
    f.link.accept = c.accept;
    std::vector<unsigned char> payload = Bytes("aabbcc");
    EXPECT_EQ(c.result, f.session.SendData(payload.data(), 3));
    EXPECT_EQ(c.wire, f.link.sent);
  }
  SessionFixture f;
  int tracker = 0;
  EXPECT_TRUE(f.session.SetSenderOption(net::SENDEROPT_SET_TRACKER, 0, nullptr, &tracker));
  EXPECT_EQ(&tracker, f.session.tracker());
  EXPECT_FALSE(f.session.SetSenderOption(net::SENDEROPT_SEND_TIME_LIMIT, 1, nullptr, nullptr));
  f.session.CloseLink();
  EXPECT_EQ(1, f.link.closes);
  std::vector<unsigned char> payload = Bytes("aa");
  EXPECT_EQ(0, f.session.SendData(payload.data(), 1));
  f.session.CloseLink();
  EXPECT_EQ(1, f.link.closes);
}

TEST(PacketSockTest, ConnectChecksStateAndHostLength) {
  LogCapture log;
  Collector user;
  net::IBaseNet* sock = CreatePacketSock(&user);
  EXPECT_FALSE(sock->ConnectTo(std::string(199, 'h').c_str(), 80, 0, nullptr));
  EXPECT_EQ(1, log.Count("[CPacketSock] warning - invalid addr length"));
  // 198 characters pass on to the inner transport, which cannot resolve
  // them; a packet socket refused there takes no further connect.
  EXPECT_FALSE(sock->ConnectTo(std::string(198, 'h').c_str(), 80, 0, nullptr));
  EXPECT_EQ(1, log.Count("[CPacketSock] warning - invalid addr length"));
  EXPECT_EQ(CPacketSock::kRefused, static_cast<CPacketSock*>(sock)->state());
  EXPECT_FALSE(sock->ConnectTo("127.0.0.1", 80, 0, nullptr));
  EXPECT_EQ(1, log.Count("[CPacketSock] warning - ConnectTo called in wrong state (0)"));
  EXPECT_FALSE(sock->BuildRemoteServer(nullptr));
  EXPECT_FALSE(sock->ListenToUDP(1));
  EXPECT_TRUE(sock->AdviseTimer(0));
  sock->ReleaseNet();
}

// Reports of the phone-line client; its callback has no context.
class QReports {
 public:
  static QReports& Get() {
    static QReports reports;
    return reports;
  }
  static void Callback(VXQMessages type, void* payload, unsigned long length) {
    std::string line = std::to_string(type);
    if (payload && length == 4) {
      int value;
      std::memcpy(&value, payload, 4);
      line += " " + std::to_string(value);
    }
    QReports& self = Get();
    std::lock_guard<std::mutex> lock(self.mutex_);
    self.lines_.push_back(line);
    self.changed_.notify_all();
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }
  bool WaitFor(size_t count, int timeout_ms = 60000) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return lines_.size() >= count; });
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

class PhoneLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QReports::Get().Clear();
    phone_.SetMessageCallback(&QReports::Callback);
  }
  // Connects the way the session does: a reset close, then the attempt.
  bool Connect(uint16_t port, const char* host = "127.0.0.1") {
    phone_.setInfo("first", host, "second", 4, "third", "fourth", "wss://m.example/ws", "join-token", "ev1");
    phone_.CloseLink(true);
    return phone_.InitialConnection(port);
  }
  LogCapture log_;
  PhoneLineHandler phone_;
};

TEST_F(PhoneLineTest, MessagesOnTheWire) {
  auto server = StartQServer("--ack 7");
  ASSERT_TRUE(server->ready());
  ASSERT_TRUE(Connect(server->port()));
  ASSERT_TRUE(QReports::Get().WaitFor(1));
  EXPECT_EQ(std::vector<std::string>{"-1"}, QReports::Get().Lines());

  EXPECT_TRUE(phone_.sendCancel());
  EXPECT_TRUE(phone_.sendDTMF(5));
  EXPECT_TRUE(phone_.sendDTMF(16));
  EXPECT_TRUE(phone_.sendInvite());
  ASSERT_TRUE(QReports::Get().WaitFor(2));
  phone_.setInfo("", "127.0.0.1", "", 0, "", "", "", "", "");
  EXPECT_TRUE(phone_.sendInvite());
  ASSERT_TRUE(QReports::Get().WaitFor(3));
  ASSERT_TRUE(server->WaitForOutput("pkt 17 40 "));
  EXPECT_EQ((std::vector<std::string>{
                "pkt 19 8 0", "pkt 20 8 5", "pkt 20 8 16",
                // The event id comes before the URL and the token; the host is not sent.
                "pkt 17 93 'first' 'second' 4 'third' 'fourth' 'ev1' 'wss://m.example/ws' 'join-token' 1",
                "pkt 17 40 '' '' 0 '' '' '' '' '' 1"}),
            ServerLines(server.get(), "pkt "));
  const std::vector<std::string> wire = ServerLines(server.get(), "wire ");
  ASSERT_EQ(5u, wire.size());
  EXPECT_EQ("wire 080000000000001300000000", wire[0]);
  EXPECT_EQ("wire 080000000000001400000005", wire[1]);
  EXPECT_EQ(5 + 2 * 44u, wire[4].size());
  EXPECT_EQ((std::vector<std::string>{"-1", "18 7", "18 7"}), QReports::Get().Lines());
  EXPECT_EQ(1, log_.Count("[PhoneLineHandler::sendCancel] Send C_Q_Cancel success."));
  EXPECT_EQ(2, log_.Count("[PhoneLineHandler::sendDTMF] Send C_Q_DTMF success."));
  EXPECT_EQ(2, log_.Count("[PhoneLineHandler::sendInvite] Send C_Q_Invite success."));
  EXPECT_EQ(2, log_.Count("[PhoneLineHandler::_ClientMsgDispatch] Got new message from Q server = 18, size = 8."));
  EXPECT_EQ(2, log_.Count("[PhoneLineHandler::_ReceiveInviteAck] ret=7"));
  EXPECT_EQ(0, log_.Count("join-token"));

  // Closed locally: nothing more is sent and no close is reported.
  phone_.CloseLink(true);
  EXPECT_FALSE(phone_.sendDTMF(1));
  EXPECT_EQ(1, log_.Count("[PhoneLineHandler::sendDTMF] Send C_Q_DTMF failed."));
  EXPECT_EQ(2, log_.Count("[PhoneLineHandler::CloseLink] Close Q link ->."));
  EXPECT_TRUE(server->WaitForOutput("closed 1"));
  EXPECT_EQ(3u, QReports::Get().Lines().size());
}

// Answers written a byte at a time, or two in one write, or with other
// types between them, arrive once each; a short answer is dropped.
TEST_F(PhoneLineTest, AnswersArriveOnceEach) {
  const struct {
    const char* args;
    std::vector<std::string> reports;
  } cases[] = {
      {"--one-byte --ack 7 --ack 2", {"-1", "18 7", "18 2"}},
      {"--on-invite 08000000000000120000000408000000000000120000000b", {"-1", "18 4", "18 11"}},
      {"--on-invite 0800000000000063000000010400000000000012 --ack 3", {"-1", "18 3"}},
      {"--on-invite 0300000001020300000000 --ack 1", {"-1", "18 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    QReports::Get().Clear();
    auto server = StartQServer(c.args);
    ASSERT_TRUE(server->ready());
    ASSERT_TRUE(Connect(server->port()));
    ASSERT_TRUE(QReports::Get().WaitFor(1));
    EXPECT_TRUE(phone_.sendInvite());
    ASSERT_TRUE(QReports::Get().WaitFor(c.reports.size()));
    // A further invite's answer marks the end of this one's.
    EXPECT_TRUE(phone_.sendInvite());
    ASSERT_TRUE(QReports::Get().WaitFor(2 * c.reports.size() - 1));
    std::vector<std::string> lines = QReports::Get().Lines();
    lines.resize(c.reports.size());
    EXPECT_EQ(c.reports, lines);
    phone_.CloseLink(true);
  }
  EXPECT_EQ(2, log_.Count("[PhoneLineHandler::_ClientMsgDispatch] Got new message from Q server = 99, size = 8."));
  EXPECT_EQ(2, log_.Count("[PhoneLineHandler::_ReceiveInviteAck] message too short (4 bytes), dropped"));
}

TEST_F(PhoneLineTest, LargestAnswerIsTakenOneMoreEndsTheLink) {
  {
    auto server = StartQServer("--big 0xA00000");
    ASSERT_TRUE(server->ready());
    ASSERT_TRUE(Connect(server->port()));
    ASSERT_TRUE(QReports::Get().WaitFor(2));
    EXPECT_EQ((std::vector<std::string>{"-1", "18 5"}), QReports::Get().Lines());
    EXPECT_EQ(1, log_.Count("Got new message from Q server = 18, size = 10485760."));
    phone_.CloseLink(true);
  }
  QReports::Get().Clear();
  auto server = StartQServer("--big 0xA00001");
  ASSERT_TRUE(server->ready());
  ASSERT_TRUE(Connect(server->port()));
  ASSERT_TRUE(QReports::Get().WaitFor(2));
  EXPECT_EQ((std::vector<std::string>{"-1", "-3 99"}), QReports::Get().Lines());
  EXPECT_TRUE(server->WaitForOutput("closed 1"));
  EXPECT_EQ(1, log_.Count("[CPSSession] Error! packet too large, break connection (10485761 bytes)"));
  EXPECT_FALSE(phone_.sendCancel());
  EXPECT_EQ(1, log_.Count("[PhoneLineHandler::sendCancel] Send C_Q_Cancel failed."));
}

TEST_F(PhoneLineTest, ConnectionOutcomesAreReportedOnce) {
  {
    vx_testing::RefusingLoopbackPort refusing;
    ASSERT_TRUE(Connect(refusing.port()));
    ASSERT_TRUE(QReports::Get().WaitFor(1));
    EXPECT_TRUE(log_.WaitForCount("[PhoneLineHandler::OnServerConnected] cannot connect to the server", 1));
    // Without a reset close the next outcome is not reported.
    EXPECT_TRUE(phone_.InitialConnection(refusing.port()));
    EXPECT_TRUE(log_.WaitForCount("[PhoneLineHandler::OnServerConnected] cannot connect to the server", 2));
    EXPECT_EQ(std::vector<std::string>{"-2"}, QReports::Get().Lines());
  }
  // The server hangs up: one close report.
  QReports::Get().Clear();
  auto server = StartQServer("--on-invite 00000000ff");
  ASSERT_TRUE(server->ready());
  ASSERT_TRUE(Connect(server->port()));
  ASSERT_TRUE(QReports::Get().WaitFor(1));
  EXPECT_TRUE(phone_.sendInvite());
  // An empty packet is taken and the stray byte waits; the kill ends it.
  ASSERT_TRUE(server->WaitForOutput("pkt 17"));
  server.reset();
  ASSERT_TRUE(QReports::Get().WaitFor(2));
  EXPECT_EQ((std::vector<std::string>{"-1", "-3 99"}), QReports::Get().Lines());
  EXPECT_EQ(1, log_.Count("[PhoneLineHandler::OnNetClosed]"));
  EXPECT_FALSE(phone_.sendInvite());
}

// A send the link took only part of leaves the stream out of step: the link
// ends as if the server had closed it, and a later close is not reported
// again.
TEST_F(PhoneLineTest, ShortSendEndsTheLink) {
  FakeLink session;
  session.accept = {8, 3};
  void* tracker = nullptr;
  phone_.OnServerConnected(true, &tracker, &session);
  EXPECT_EQ(&phone_, tracker);
  EXPECT_TRUE(phone_.sendDTMF(5));
  EXPECT_FALSE(phone_.sendDTMF(6));
  EXPECT_EQ(1, session.closes);
  EXPECT_EQ(1, log_.Count("[PhoneLineHandler::_SendMessagetoServer] short send (3 of 8 bytes), close the link"));
  EXPECT_EQ(1, log_.Count("[PhoneLineHandler::sendDTMF] Send C_Q_DTMF failed."));
  phone_.OnNetClosed(nullptr);
  EXPECT_FALSE(phone_.sendCancel());
  EXPECT_EQ((std::vector<std::string>{"-3 99"}), QReports::Get().Lines());
  EXPECT_EQ("0000001400000005" "000000", session.sent);
}

// The server hangs up while the client closes: every round ends, whichever
// side is first.
TEST_F(PhoneLineTest, LocalCloseRacesServerHangUp) {
  auto server = StartQServer("--ack 1 --close-after-invite");
  ASSERT_TRUE(server->ready());
  for (int round = 1; round <= 25; ++round) {
    QReports::Get().Clear();
    ASSERT_TRUE(Connect(server->port()));
    ASSERT_TRUE(QReports::Get().WaitFor(1));
    EXPECT_TRUE(phone_.sendInvite());
    if (round % 2) {
      ASSERT_TRUE(QReports::Get().WaitFor(2));
    }
    phone_.CloseLink(true);
    ASSERT_TRUE(server->WaitForOutput("closed " + std::to_string(round)));
  }
  EXPECT_FALSE(phone_.sendInvite());
}

}  // namespace
