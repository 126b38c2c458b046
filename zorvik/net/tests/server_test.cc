// Servers, UDP, time-outs and release, with openssl s_client and socat.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/support/loopback_ports.h"
#include "zorvik/net/base_net.h"
#include "zorvik/net/tests/net_test_util.h"
#include "zorvik/net/tests/recorder.h"
#include "zorvik/net/tests/tls_peers.h"

namespace zorvik_net_test {
namespace {

using NetPtr = std::unique_ptr<net::IBaseNet, NetReleaser>;
using Clock = std::chrono::steady_clock;

NetPtr MakeNet(Recorder* recorder, bool tls) {
  NetPtr net(net::CreateSockDumpo(recorder, tls ? net::BASENET_ENC_TLS : net::BASENET_ENC_NONE));
  net->SetBaseOption(net::BASEOPT_BIND_ADDRESS, htonl(INADDR_LOOPBACK), nullptr, nullptr);
  return net;
}

// BuildServer on a free loopback port, trying another when one was taken.
uint16_t BuildOnFreePort(net::IBaseNet* net, Recorder* recorder) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    const uint16_t port = vx_testing::FreeLoopbackPort();
    if (net->BuildServer(recorder, port)) return port;
  }
  return 0;
}

TEST(ServerTest, OpensslClientHandshakesWithATlsServer) {
  TestPki pki;
  pki.Issue("server", "localhost");
  Recorder recorder;
  NetPtr server = MakeNet(&recorder, true);
  std::string cert = pki.cert("server"), key = pki.key("server");
  server->SetBaseOption(net::BASEOPT_TLS_CERTIFICATE, 0, reinterpret_cast<unsigned char*>(&cert[0]), &key[0]);
  const uint16_t port = BuildOnFreePort(server.get(), &recorder);
  ASSERT_NE(port, 0);
  std::string output;
  EXPECT_EQ(RunShell("echo hello | /usr/bin/openssl s_client -connect 127.0.0.1:" + std::to_string(port) +
                         " -CAfile " + pki.ca() + " -verify_hostname localhost -verify_return_error",
                     &output),
            0)
      << output;
  EXPECT_NE(output.find("Verify return code: 0 (ok)"), std::string::npos);
  EXPECT_TRUE(recorder.WaitFor([&] { return recorder.received == "hello\n"; }, 60000));
  EXPECT_TRUE(recorder.WaitFor([&] { return recorder.clients_closed == 1; }, 60000));
  EXPECT_EQ(recorder.Get(recorder.clients_connected), 1);
}

TEST(ServerTest, TlsServerWithoutCertificateRejectsTheHandshake) {
  Recorder recorder;
  NetPtr server = MakeNet(&recorder, true);
  const uint16_t port = BuildOnFreePort(server.get(), &recorder);
  ASSERT_NE(port, 0);
  EXPECT_NE(RunShell("echo | /usr/bin/openssl s_client -connect 127.0.0.1:" + std::to_string(port)), 0);
  EXPECT_EQ(recorder.Get(recorder.clients_connected), 0);
}

TEST(ServerTest, EveryConnectAndCloseIsReported) {
  Recorder recorder;
  NetPtr server = MakeNet(&recorder, false);
  const uint16_t port = BuildOnFreePort(server.get(), &recorder);
  ASSERT_NE(port, 0);
  constexpr int kPairs = 20;
  for (int i = 0; i < kPairs; ++i) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    // One at a time: the backlog is 1.
    ASSERT_TRUE(recorder.WaitFor([&] { return recorder.clients_connected == i + 1; }, 60000));
    close(s);
  }
  EXPECT_TRUE(recorder.WaitFor([&] { return recorder.clients_closed == kPairs; }, 60000));
  EXPECT_EQ(recorder.Get(recorder.clients_connected), kPairs);
}

TEST(UdpTest, DatagramsBothWaysWithSocat) {
  Recorder recorder;
  uint32_t sender_address = 0;
  uint32_t sender_port = 0;
  recorder.on_data = [&](unsigned char*, unsigned, void* tracker, net::INetSend* link) {
    sender_address = *static_cast<uint32_t*>(tracker);
    sender_port = *reinterpret_cast<uint32_t*>(link);
  };
  NetPtr receiver = MakeNet(&recorder, false);
  uint16_t port = 0;
  for (int attempt = 0; attempt < 3 && !port; ++attempt) {
    port = vx_testing::FreeLoopbackPort();
    if (!receiver->ListenToUDP(port)) port = 0;
  }
  ASSERT_NE(port, 0);
  const uint16_t source = vx_testing::FreeLoopbackPort();
  ASSERT_EQ(RunShell("printf datagram | /usr/bin/socat -u - UDP-SENDTO:127.0.0.1:" + std::to_string(port) +
                     ",bind=127.0.0.1:" + std::to_string(source)),
            0);
  ASSERT_TRUE(recorder.WaitFor([&] { return recorder.received == "datagram"; }, 60000));
  EXPECT_EQ(sender_address, htonl(INADDR_LOOPBACK));
  EXPECT_EQ(sender_port, source);

  auto sink = StartPeer("/usr/bin/socat -d -d -u UDP-RECV:@PORT@,bind=127.0.0.1 STDOUT", "starting data transfer");
  ASSERT_TRUE(sink);
  Recorder unused;
  NetPtr sender(net::CreateSockDumpo(&unused, net::BASENET_ENC_NONE));
  ASSERT_TRUE(sender->SetUDPDestination("127.0.0.1", sink->port()));
  std::string payload = "back to socat\n";
  EXPECT_TRUE(sender->SendUDPPacket(reinterpret_cast<unsigned char*>(&payload[0]), static_cast<unsigned>(payload.size())));
  EXPECT_NE(sink->Output(2000).find("back to socat"), std::string::npos);
}

TEST(ServerTest, ModeAndPortCases) {
  Recorder recorder;
  vx_testing::RefusingLoopbackPort taken;  // bound: BuildServer cannot have it
  struct Case {
    const char* name;
    bool (*run)(net::IBaseNet*, Recorder*, uint16_t);
    bool expected;
  } cases[] = {
      {"BuildServer after SetUDPDestination (client mode)",
       [](net::IBaseNet* n, Recorder* r, uint16_t) { return n->SetUDPDestination("127.0.0.1", 9) && n->BuildServer(r, 9); },
       false},
      {"BuildServer with port 0", [](net::IBaseNet* n, Recorder* r, uint16_t) { return n->BuildServer(r, 0); }, false},
      {"BuildServer without callback", [](net::IBaseNet* n, Recorder*, uint16_t) { return n->BuildServer(nullptr, 9); },
       false},
      {"BuildServer on a port in use, then idle again",
       [](net::IBaseNet* n, Recorder* r, uint16_t busy) {
         return n->BuildServer(r, busy) || !n->BuildRemoteServer(r);
       },
       false},
      {"ConnectTo in server mode",
       [](net::IBaseNet* n, Recorder* r, uint16_t) { return n->BuildRemoteServer(r) && n->ConnectTo("127.0.0.1", 9, 0, nullptr); },
       false},
      {"UDP source port before a destination",
       [](net::IBaseNet* n, Recorder*, uint16_t) { return n->SetBaseOption(net::BASEOPT_UDP_SOURCE_PORT, 9, nullptr, nullptr); },
       false},
      {"UDP source port twice the same",
       [](net::IBaseNet* n, Recorder*, uint16_t) {
         const uint16_t p = vx_testing::FreeLoopbackPort();
         return n->SetUDPDestination("127.0.0.1", 9) && n->SetBaseOption(net::BASEOPT_UDP_SOURCE_PORT, p, nullptr, nullptr) &&
                n->SetBaseOption(net::BASEOPT_UDP_SOURCE_PORT, p, nullptr, nullptr);
       },
       true},
      {"UDP source port changed",
       [](net::IBaseNet* n, Recorder*, uint16_t) {
         const uint16_t p = vx_testing::FreeLoopbackPort();
         return n->SetUDPDestination("127.0.0.1", 9) && n->SetBaseOption(net::BASEOPT_UDP_SOURCE_PORT, p, nullptr, nullptr) &&
                n->SetBaseOption(net::BASEOPT_UDP_SOURCE_PORT, p + 1, nullptr, nullptr);
       },
       false},
      {"SendUDPPacket without destination",
       [](net::IBaseNet* n, Recorder*, uint16_t) { return n->SendUDPPacket(reinterpret_cast<unsigned char*>(const_cast<char*>("x")), 1); },
       false},
  };
  for (const Case& c : cases) {
    NetPtr net = MakeNet(&recorder, false);
    EXPECT_EQ(c.run(net.get(), &recorder, taken.port()), c.expected) << c.name;
  }
}

TEST(TimeoutTest, ConnectToAFullQueueFailsAfterItsTimeout) {
  FullListener full;
  Recorder default_recorder, short_recorder;
  NetPtr default_net = MakeNet(&default_recorder, false);
  NetPtr short_net = MakeNet(&short_recorder, false);
  short_net->SetBaseOption(net::BASEOPT_CONNECT_TIMEOUT, 2000, nullptr, nullptr);
  const auto start = Clock::now();
  ASSERT_TRUE(default_net->ConnectTo("127.0.0.1", full.port(), 0, nullptr));
  ASSERT_TRUE(short_net->ConnectTo("127.0.0.1", full.port(), 0, nullptr));
  ASSERT_TRUE(short_recorder.WaitFor([&] { return short_recorder.failed == 1; }, 60000));
  const int64_t short_ms = ElapsedMs(start);
  ASSERT_TRUE(default_recorder.WaitFor([&] { return default_recorder.failed == 1; }, 60000));
  const int64_t default_ms = ElapsedMs(start);
  printf("connect time-outs: %lld ms (option 4 = 2000), %lld ms (default)\n", static_cast<long long>(short_ms),
         static_cast<long long>(default_ms));
  EXPECT_GE(short_ms, 2000);
  EXPECT_LT(short_ms, default_ms - 1000);  // the option shortened it, whatever the load
  EXPECT_GE(default_ms, 5000);
}

#ifdef ZORVIK_NET_MEETING
TEST(TimeoutTest, AbortOptionEndsAConnect) {
  FullListener full;
  Recorder recorder, reference;
  NetPtr net = MakeNet(&recorder, false);
  // The same connect left alone ends at the connect bound.
  NetPtr left = MakeNet(&reference, false);
  ASSERT_TRUE(net->ConnectTo("127.0.0.1", full.port(), 0, nullptr));
  ASSERT_TRUE(left->ConnectTo("127.0.0.1", full.port(), 0, nullptr));
  usleep(200000);
  ASSERT_EQ(recorder.Get(recorder.failed), 0);
  const auto start = Clock::now();
  net->SetBaseOption(net::BASEOPT_ABORT_CONNECT, 1, nullptr, nullptr);
  ASSERT_TRUE(recorder.WaitFor([&] { return recorder.failed == 1; }, 60000));
  const int64_t ms = ElapsedMs(start);
  ASSERT_TRUE(reference.WaitFor([&] { return reference.failed == 1; }, 60000));
  const int64_t bound_ms = ElapsedMs(start);
  printf("abort took %lld ms, the connect bound %lld ms\n", static_cast<long long>(ms),
         static_cast<long long>(bound_ms));
  EXPECT_LT(ms, bound_ms - 1000);  // the abort ended it, whatever the load
}
#endif

TEST(ReleaseTest, ReleaseDuringConnectHandshakeOrReceiveLeavesNoThread) {
  const int threads = ThreadCount();
  FullListener full;
  // Handshake: a listener that accepts and never speaks TLS.
  uint16_t silent_port = 0;
  const int silent = vx_testing::ListenOnLoopback(4, &silent_port);
  ASSERT_GE(silent, 0);
  auto echo = StartPeer("/usr/bin/socat -d -d TCP-LISTEN:@PORT@,bind=127.0.0.1,reuseaddr,fork PIPE", "listening on");
  ASSERT_TRUE(echo);
  const int baseline = ThreadCount();
  struct Case {
    const char* name;
    bool tls;
    uint16_t port;
  } cases[] = {{"connect", false, full.port()}, {"handshake", true, silent_port}, {"receive", false, echo->port()}};
  for (const Case& c : cases) {
    Recorder recorder;
    net::IBaseNet* net = MakeNet(&recorder, c.tls).release();
    ASSERT_TRUE(net->ConnectTo("127.0.0.1", c.port, 0, nullptr)) << c.name;
    if (std::string(c.name) == "receive") {
      ASSERT_TRUE(recorder.WaitFor([&] { return recorder.connected == 1; }, 60000));
    } else {
      usleep(300000);
    }
    const auto start = Clock::now();
    net->ReleaseNet();
    const int64_t ms = ElapsedMs(start);
    printf("ReleaseNet during %s: %lld ms\n", c.name, static_cast<long long>(ms));
    // A hang guard only: the release is event-driven (no waiting for the
    // 5 s handshake bound, which would report a failure above), and a
    // sanitized build on a loaded two-core machine can take seconds.
    EXPECT_LT(ms, 60000) << c.name;
    EXPECT_EQ(ThreadCountDownTo(baseline), baseline) << c.name;
    EXPECT_EQ(recorder.Get(recorder.failed) + recorder.Get(recorder.closed), 0) << c.name;
  }
  close(silent);
  (void)threads;
}

}  // namespace
}  // namespace zorvik_net_test
