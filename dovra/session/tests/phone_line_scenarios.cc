// The session's phone line on the Q server's own ports, 80 and 443. Run only
// by phone_line_namespace_test.py inside its network namespace, where these
// ports are free to bind and a squid listens on $SQUID_PORT (user "quser",
// password "qpass", access log at $SQUID_ACCESS_LOG).
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "dovra/protocols/packet_sock.h"
#include "dovra/protocols/phone_line_handler.h"
#include "dovra/protocols/tests/handler_test_support.h"
#include "dovra/protocols/tests/qserver_peer.h"
#include "dovra/session/dovra_network_object.h"

// The session's inside, as a joined session would have it.
class DovraNetworkTestPeer {
 public:
  explicit DovraNetworkTestPeer(DovraNetwork* session) : s_(session) {}
  void Enter() {
    {
      std::lock_guard<std::mutex> lock(s_->m_mtxJoinInfo);
      s_->m_strServerUrl = "wss://m.example/ws";
      s_->m_strJoinToken = "join-token";
      s_->m_strEventId = "ev1";
    }
    s_->m_bInMeeting = true;
    s_->m_bJoinActive = true;
    s_->_RegisterShims();
  }
  void Leave() {
    s_->_UnregisterShims();
    s_->m_bJoinActive = false;
    s_->m_bInMeeting = false;
  }
  void ClosePhone() { s_->m_pPhoneLine->CloseLink(true); }

 private:
  DovraNetwork* s_;
};

namespace {

using handler_test::LogCapture;
using qserver_test::ServerLines;
using qserver_test::StartQServer;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class PhoneLineScenarios : public ::testing::Test {
 protected:
  void SetUp() override {
    session_.SetDovraNetworkCallback(&PhoneLineScenarios::Callback, this);
    peer_.Enter();
  }
  void TearDown() override {
    peer_.Leave();
    session_.SetDovraNetworkCallback(nullptr, nullptr);
  }
  static void Callback(void* context, Dovra_Msg_ID id, Dovra_Error_Code, unsigned n1, unsigned, void*) {
    if (id != Dovra_PhonelineInviteResult) return;
    auto* self = static_cast<PhoneLineScenarios*>(context);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->results_.push_back(static_cast<int>(n1));
    self->changed_.notify_all();
  }
  bool WaitForResults(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return results_.size() >= count; });
  }
  std::vector<int> Results() {
    std::lock_guard<std::mutex> lock(mutex_);
    return results_;
  }
  bool Invite(const char* host) {
    return session_.PhonelineInvite(const_cast<char*>("first"), const_cast<char*>(host), const_cast<char*>("second"),
                                    4, const_cast<char*>("third"), const_cast<char*>("fourth"));
  }

  LogCapture log_;
  DovraNetwork session_;
  DovraNetworkTestPeer peer_{&session_};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int> results_;
};

const char kInviteLine[] = "pkt 17 93 'first' 'second' 4 'third' 'fourth' 'ev1' 'wss://m.example/ws' 'join-token' 1";
const char kRefused[] = "[PhoneLineHandler::OnServerConnected] cannot connect to the server";

// Only 443 answers: port 80 is tried first and fails, then 443 takes the
// invitation, its tones and its cancel; a new invitation after the cancel
// goes out again.
TEST_F(PhoneLineScenarios, QServerOnlyOn443) {
  auto server = StartQServer("--ack 7", 443);
  ASSERT_TRUE(server->ready());
  ASSERT_TRUE(Invite("127.0.0.1"));
  ASSERT_TRUE(WaitForResults(1));
  EXPECT_EQ(std::vector<int>{7}, Results());
  EXPECT_EQ(1, log_.Count(kRefused));
  EXPECT_EQ(1, log_.Count("[PhoneLineHandler::sendInvite] Send C_Q_Invite success."));

  for (int tone : {5, 16}) EXPECT_TRUE(session_.PhonelineDTMF(tone));
  for (int tone : {17, -1}) EXPECT_FALSE(session_.PhonelineDTMF(tone));
  EXPECT_EQ(1, log_.Count("[DovraNetwork::PhonelineDTMF] encodingDecimal is wrong: 17!"));
  EXPECT_EQ(1, log_.Count("[DovraNetwork::PhonelineDTMF] encodingDecimal is wrong: -1!"));
  EXPECT_TRUE(session_.PhonelineCancel());
  ASSERT_TRUE(server->WaitForOutput("pkt 19 "));

  ASSERT_TRUE(Invite("127.0.0.1"));
  ASSERT_TRUE(WaitForResults(2));
  EXPECT_EQ((std::vector<int>{7, 7}), Results());
  EXPECT_EQ(2, log_.Count(kRefused));
  EXPECT_EQ((std::vector<std::string>{kInviteLine, "pkt 20 8 5", "pkt 20 8 16", "pkt 19 8 0", kInviteLine}),
            ServerLines(server.get(), "pkt "));
  EXPECT_EQ("wire 080000000000001300000000", ServerLines(server.get(), "wire ").at(3));
  EXPECT_EQ(2u, ServerLines(server.get(), "conn ").size());
  EXPECT_EQ(0, log_.Count("join-token"));
  peer_.ClosePhone();
}

// Neither port answers, or the host does not resolve: the invitation ends
// with one error result.
TEST_F(PhoneLineScenarios, NoQServerGivesOneErrorResult) {
  for (const char* host : {"127.0.0.1", "q.invalid"}) {
    SCOPED_TRACE(host);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      results_.clear();
    }
    const int before = log_.Count("[DovraNetwork::OnReceiveQMessage] no avaliable port for connect to Q!");
    ASSERT_TRUE(Invite(host));
    ASSERT_TRUE(WaitForResults(1));
    ASSERT_TRUE(log_.WaitForCount("[DovraNetwork::OnReceiveQMessage] no avaliable port for connect to Q!", before + 1));
    EXPECT_EQ(std::vector<int>{3}, Results());
    EXPECT_FALSE(session_.PhonelineCancel());
  }
}

// Through squid the ports go 443 first, then 80; both tunnels are in squid's
// log.
TEST_F(PhoneLineScenarios, ThroughSquid443Then80) {
  const char* port = std::getenv("SQUID_PORT");
  const char* access_log = std::getenv("SQUID_ACCESS_LOG");
  ASSERT_TRUE(port && access_log);
  auto server = StartQServer("--ack 7", 80);
  ASSERT_TRUE(server->ready());
  ASSERT_TRUE(session_.SetProxyInfo(const_cast<char*>("127.0.0.1"), static_cast<unsigned>(std::atoi(port)),
                                    const_cast<char*>("quser"), const_cast<char*>("qpass")));
  ASSERT_TRUE(Invite("127.0.0.1"));
  ASSERT_TRUE(WaitForResults(1));
  EXPECT_EQ(std::vector<int>{7}, Results());
  EXPECT_EQ(1, log_.Count(kRefused));
  EXPECT_EQ(std::vector<std::string>{kInviteLine}, ServerLines(server.get(), "pkt "));
  peer_.ClosePhone();
  ASSERT_TRUE(server->WaitForOutput("closed 1"));
  // squid writes a tunnel's line when it ends.
  std::string text;
  for (int i = 0; i < 400; ++i) {
    text = ReadFile(access_log);
    if (text.find("CONNECT 127.0.0.1:80 ") != std::string::npos) break;
    usleep(25000);
  }
  const size_t first = text.find("CONNECT 127.0.0.1:443 quser");
  const size_t second = text.find("CONNECT 127.0.0.1:80 quser");
  ASSERT_NE(std::string::npos, first) << text;
  ASSERT_NE(std::string::npos, second) << text;
  EXPECT_LT(first, second) << text;
}

// The packet socket's server side, which listens on every address: here
// only the namespace's own loopback. A client packet socket sends framed
// packets in, the server answers through its session, and the client's
// hang-up reaches the server's user.
class PacketEnd : public dovra::net::ISocketDumpoConnectionCallback, public dovra::net::ISocketDumpoServerCallback {
 public:
  void OnServerConnected(bool ok, void**, dovra::net::INetSend* link) override {
    Note(ok ? "connected" : "failed", ok ? link : nullptr);
  }
  void OnNetDataArrive(unsigned char* data, unsigned size, void*, dovra::net::INetSend* link) override {
    if (data) Note("data " + std::string(reinterpret_cast<char*>(data), size), link);
  }
  void OnNetClosed(void*) override { Note("closed", nullptr); }
  void OnClientConnected(int, void**, dovra::net::INetSend* link) override { Note("client", link); }
  void OnClientClosed(void*) override { Note("client closed", nullptr); }

  bool WaitFor(const std::string& event) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] {
      for (const std::string& e : events_) {
        if (e == event) return true;
      }
      return false;
    });
  }
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  dovra::net::INetSend* link() {
    std::lock_guard<std::mutex> lock(mutex_);
    return link_;
  }

 private:
  void Note(const std::string& event, dovra::net::INetSend* link) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(event);
    if (link) link_ = link;
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
  dovra::net::INetSend* link_ = nullptr;
};

TEST(PacketSockServer, FramesBothWays) {
  LogCapture log;
  PacketEnd server_user, client_user;
  dovra::net::IBaseNet* server = CreatePacketSock(&server_user);
  ASSERT_TRUE(server->BuildServer(&server_user, 8200));
  EXPECT_FALSE(server->BuildServer(&server_user, 8201));
  EXPECT_EQ(1, log.Count("[CPacketSock] warning - BuildServer called with existing SockDumpo"));
  dovra::net::IBaseNet* client = CreatePacketSock(&client_user);
  ASSERT_TRUE(client->ConnectTo("127.0.0.1", 8200, 0, nullptr));
  ASSERT_TRUE(client_user.WaitFor("connected"));
  ASSERT_TRUE(server_user.WaitFor("client"));
  unsigned char hello[] = "hello", empty[] = "";
  EXPECT_EQ(5, client_user.link()->SendData(hello, 5));
  EXPECT_EQ(0, client_user.link()->SendData(empty, 0));
  EXPECT_EQ(5, client_user.link()->SendData(hello, 5));
  ASSERT_TRUE(server_user.WaitFor("data hello"));
  unsigned char answer[] = "answer";
  EXPECT_EQ(6, server_user.link()->SendData(answer, 6));
  ASSERT_TRUE(client_user.WaitFor("data answer"));
  client->ReleaseNet();
  ASSERT_TRUE(server_user.WaitFor("client closed"));
  EXPECT_EQ((std::vector<std::string>{"client", "data hello", "data ", "data hello", "client closed"}),
            server_user.Events());
  EXPECT_EQ(1, log.Count("[CPacketSock] got a client connected socket: "));
  server->ReleaseNet();
}

// The phone-line client's reports; its callback has no context.
struct PhoneReports {
  static void Add(VXQMessages type, void*, unsigned long) {
    std::lock_guard<std::mutex> lock(mutex);
    types.push_back(type);
    changed.notify_all();
  }
  static bool WaitFor(VXQMessages type) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), [&] {
      for (int t : types) {
        if (t == type) return true;
      }
      return false;
    });
  }
  static void Clear() {
    std::lock_guard<std::mutex> lock(mutex);
    types.clear();
  }
  static std::mutex mutex;
  static std::condition_variable changed;
  static std::vector<int> types;
};
std::mutex PhoneReports::mutex;
std::condition_variable PhoneReports::changed;
std::vector<int> PhoneReports::types;

// The client alone: a user without a proxy host keeps no proxy, so the
// connection goes direct; with a host it is a CONNECT in squid's log.
TEST(PhoneLineHandlerProxy, UserWithoutHostKeepsNoProxy) {
  const char* port = std::getenv("SQUID_PORT");
  const char* access_log = std::getenv("SQUID_ACCESS_LOG");
  ASSERT_TRUE(port && access_log);
  auto server = StartQServer("--ack 6", 8300);
  ASSERT_TRUE(server->ready());
  PhoneLineHandler phone;
  phone.SetMessageCallback(&PhoneReports::Add);
  phone.setInfo("a", "127.0.0.1", "b", 1, "c", "d", "u", "t", "e");
  for (const char* host : {static_cast<const char*>(nullptr), "127.0.0.1"}) {
    phone.CloseLink(true);
    PhoneReports::Clear();
    phone.SetProxyInfo(host, static_cast<unsigned>(std::atoi(port)), "quser", "qpass");
    ASSERT_TRUE(phone.InitialConnection(8300));
    ASSERT_TRUE(PhoneReports::WaitFor(Q_Connected));
    EXPECT_TRUE(phone.sendInvite());
    ASSERT_TRUE(PhoneReports::WaitFor(Q_C_InviteAck));
  }
  phone.CloseLink(true);
  ASSERT_TRUE(server->WaitForOutput("closed 2"));
  std::string text;
  for (int i = 0; i < 400 && text.find("CONNECT 127.0.0.1:8300 quser") == std::string::npos; ++i) {
    text = ReadFile(access_log);
    usleep(25000);
  }
  // Two connections reached the server, one tunnel squid made: the second
  // connection's, with its user (after squid's 407 to the first request).
  const std::string tunnel = "CONNECT 127.0.0.1:8300 quser";
  ASSERT_NE(std::string::npos, text.find(tunnel)) << text;
  EXPECT_EQ(text.find(tunnel), text.rfind(tunnel)) << text;
}

}  // namespace
