// Eight threads send at once, directly and through squid with Digest to a
// wss fake M server: every message arrives whole and decodes.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dovra/protocols/tests/handler_test_support.h"
#include "dovra/protocols/web_socket_handler.h"
#include "testing/support/squid_proxy.h"
#include "zorvik/net/base_net.h"

namespace handler_test {
namespace {

// Puts one handler under load from many threads at once, then checks that closing it cannot
// deadlock with its own close report. The load test connects to the fake server, directly or
// through squid, sends chat messages of changing size until a deadline, and compares the server's
// count with the sends the handler accepted. An echo sent after all threads have ended marks the
// end of the stream, so the count is read only once everything was decoded. The close test gives
// the handler a link whose closing blocks until the close callback has run. Both read reports from
// the process-wide recorder, so each clears it before connecting.
constexpr int kThreads = 8;
constexpr auto kSendFor = std::chrono::seconds(5);

class ConcurrentSendTest : public ::testing::TestWithParam<bool> {};

TEST_P(ConcurrentSendTest, EveryMessageDecodesWhole) {
  const bool through_proxy = GetParam();
  // Declared first and so destroyed last: lines logged while the handler, proxy and server are
  // torn down still find a live sink.
  LogCapture log;
  zorvik_net_test::TestPki pki;
  pki.Issue("server", "localhost");
  dovra::net::SetDefaultTLSCAFile(pki.ca().c_str());
  // The server counts messages of this type instead of printing each; the final checks rely on
  // getting one count line and no "msg" line for them.
  auto server = StartFakeServer("--cert " + pki.cert("server") + " --key " + pki.key("server") + " --quiet-type 23");
  ASSERT_TRUE(server);
  std::unique_ptr<vx_testing::SquidProxy> squid;
  CWebSocketHandler handler(0);
  if (through_proxy) {
    squid.reset(new vx_testing::SquidProxy(vx_testing::SquidProxy::Auth::kDigest, "vxuser", "s3cret"));
    ASSERT_TRUE(squid->ready());
    handler.SetProxyInfo("127.0.0.1", squid->port(), "vxuser", "s3cret");
  }
  // Reports of the previous test would otherwise satisfy the wait for WS_Connected at once and
  // spoil the check of the first report.
  Reports::Get().Clear();
  handler.SetWSMessageCallback(&Reports::Callback);
  ASSERT_TRUE(SetFullJoin(&handler, LocalUrl("wss", server->port())));
  ASSERT_TRUE(handler.InitialWSConnection());
  ASSERT_TRUE(Reports::Get().WaitForType(WS_Connected));
  ASSERT_EQ(Reports::Get().List().front().type, WS_Connected);

  std::atomic<int> sent{0}, refused{0};
  // One deadline for all threads, checked before each send; a send begun just before it may finish
  // after it.
  const auto until = std::chrono::steady_clock::now() + kSendFor;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int n = 0; std::chrono::steady_clock::now() < until; ++n) {
        // Sizes from 1 byte to past one WebSocket fragment.
        const size_t size = 1 + static_cast<size_t>(t * 7919 + n * 4099) % 40000;
        // Each thread repeats its own letter, 'a' to 'h'. Sizes stay within 1 to 40000: thread 0
        // starts at 1 byte, thread 1 at 7920, and thread 0 with n = 10 gives 1 + 40990 % 40000 =
        // 991.
        const std::string text(size, static_cast<char>('a' + t));
        (handler.SendChatMessage(text.data(), static_cast<int>(size), t, n, 0, false) ? sent : refused)++;
      }
    });
  }
  // Joining first puts the echo behind every chat message and makes the two counters final.
  for (std::thread& thread : threads) thread.join();
  // The echo goes out last on the one connection: once it is decoded,
  // everything before it was.
  ASSERT_TRUE(handler.SendEchoMsg());
  ASSERT_TRUE(server->WaitForOutput("msg 32 12 'test'", 60000));
  handler.CloseWSLink(true);
  ASSERT_TRUE(server->WaitForOutput("closed 1", 60000));
  // The "5 s" in the text is written out by hand, so it has to change together with kSendFor.
  printf("%s: %d messages from %d threads in 5 s, %d refused\n", through_proxy ? "squid Digest, wss" : "wss",
         sent.load(), kThreads, refused.load());
  EXPECT_EQ(refused.load(), 0);
  // The newline ends the number: without it a count of 12 would also match a server line that says
  // 120.
  EXPECT_TRUE(server->WaitForOutput("counted 23 " + std::to_string(sent.load()) + "\n")) << server->Output(0);
  // Lines starting with "bad" are collected too, so a single message the server could not decode
  // breaks this equality.
  EXPECT_TRUE(ServerMessages(server.get()) == std::vector<std::string>{"msg 32 12 'test'"});
  if (through_proxy) {
    // Shows that the traffic really took the proxy under this user name; a direct connection would
    // pass all the checks above.
    EXPECT_NE(squid->AccessLog().find("CONNECT localhost:" + std::to_string(server->port()) + " vxuser"),
              std::string::npos)
        << squid->AccessLog();
  }
  // Neither the proxy password nor the join token reaches a log line.
  const std::string all = log.All();
  EXPECT_EQ(all.find("s3cret"), std::string::npos);
  // The token is searched for in quotes and after a space, since the bare letters also occur in
  // words such as "token".
  EXPECT_EQ(all.find("'tok'"), std::string::npos);
  EXPECT_EQ(all.find(" tok"), std::string::npos);
  dovra::net::SetDefaultTLSCAFile(nullptr);
}

// A link whose close waits for its connection thread, which is inside the
// close callback at that moment (as a transport holding its callback lock
// while it reports the close).
class CloseWaitsForCallback : public dovra::net::INetSend {
 public:
  explicit CloseWaitsForCallback(CWebSocketHandler* handler) : handler_(handler) {}
  bool GetPeerInfo(unsigned*, unsigned*) override { return false; }
#ifndef ZORVIK_NET_MEETING
  bool GetPeerInfo(unsigned*, unsigned*, bool*) override { return false; }
#endif
  bool GetLocalInfo(unsigned*, unsigned*) override { return false; }
  int ExposeSocket() override { return -1; }
  int GetSocket() override { return -1; }
  // Claims the whole size as sent, so the handler sees a link that accepts everything; the data
  // goes nowhere.
  int SendData(unsigned char*, unsigned size) override { return static_cast<int>(size); }
  int GetPendingSize() override { return 0; }
  bool GiveSender(dovra::net::INetSend*) override { return false; }
  bool TakeSender(void*) override { return false; }
  bool SetSenderOption(dovra::net::SenderOptions, unsigned, unsigned char*, void*) override { return false; }
  // Returns only after OnNetClosed has finished on another thread. If the caller held a lock that
  // OnNetClosed needs, neither thread could go on.
  void CloseLink() override {
    std::thread connection([this] { handler_->OnNetClosed(nullptr); });
    connection.join();
  }
  void CloseCtx() override {}
#ifndef ZORVIK_NET_MEETING
  void CloseSocket() override {}
  bool IsDisconnectFromLocal() override { return false; }
  bool ioctl(dovra::net::IBaseNetIoctl, void*) override { return false; }
  unsigned GetCurRtt() override { return 0; }
  unsigned GetMinRtt() override { return 0; }
  unsigned GetMinRttForSpeedTest(unsigned&) override { return 0; }
#endif

 private:
  CWebSocketHandler* handler_;
};

// Connects for real first, then hands the handler the blocking link through OnServerConnected, so
// that CloseWSLink has to close that one.
TEST(CloseLinkTest, CloseDoesNotHoldTheSendLockWhileTheLinkCloses) {
  auto server = StartFakeServer();
  ASSERT_TRUE(server);
  CWebSocketHandler handler(0);
  Reports::Get().Clear();
  handler.SetWSMessageCallback(&Reports::Callback);
  ASSERT_TRUE(SetFullJoin(&handler, LocalUrl("ws", server->port())));
  ASSERT_TRUE(handler.InitialWSConnection());
  ASSERT_TRUE(Reports::Get().WaitForType(WS_Connected));
  CloseWaitsForCallback link(&handler);
  void* tracker = nullptr;
  handler.OnServerConnected(true, &tracker, &link);
  std::atomic<bool> closed{false};
  // Closing runs on its own thread so that the test thread stays free to time it, for up to 6000
  // waits of 10 ms, about a minute.
  std::thread closer([&] {
    handler.CloseWSLink(true);
    closed = true;
  });
  // A deadlock never ends: give it a bounded time, then fail loudly.
  for (int i = 0; i < 6000 && !closed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!closed) {
    ADD_FAILURE() << "CloseWSLink deadlocked with the close callback";
    // A deadlocked closer can't be joined and still uses this function's locals, so the process
    // ends here instead of returning.
    std::abort();
  }
  closer.join();
  EXPECT_TRUE(Reports::Get().WaitForType(M_C_CloseEvent));
  handler.SetWSMessageCallback(nullptr);
}

INSTANTIATE_TEST_SUITE_P(DirectAndProxied, ConcurrentSendTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "squid" : "direct"; });

}  // namespace
}  // namespace handler_test
