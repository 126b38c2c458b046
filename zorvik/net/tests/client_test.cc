// Client connections, plain and TLS, against real servers on loopback.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/support/loopback_ports.h"
#include "zorvik/net/base_net.h"
#include "zorvik/net/http_text.h"
#include "zorvik/net/socket_helpers.h"
#include "zorvik/net/tests/net_test_util.h"
#include "zorvik/net/tests/recorder.h"
#include "zorvik/net/tests/tls_peers.h"

namespace zorvik_net_test {
namespace {

using NetPtr = std::unique_ptr<net::IBaseNet, NetReleaser>;
constexpr size_t kMiB = 1 << 20;

NetPtr MakeNet(Recorder* recorder, bool tls, const std::string& ca = "") {
  NetPtr net(net::CreateSockDumpo(recorder, tls ? net::BASENET_ENC_TLS : net::BASENET_ENC_NONE));
  if (net && !ca.empty()) {
    net->SetBaseOption(net::BASEOPT_TLS_CA_FILE, 0, reinterpret_cast<unsigned char*>(const_cast<char*>(ca.c_str())),
                       nullptr);
  }
  return net;
}

// Connects, sends `size` random bytes in chunks of random size (at most one
// TLS record: gnutls-serv's echo leaves a second buffered record unread
// until more comes) and waits for each chunk to come back before the next.
void ExpectEchoRoundTrip(net::IBaseNet* net, Recorder* recorder, uint16_t port, size_t size) {
  ASSERT_TRUE(net->ConnectTo("localhost", port, 0, nullptr));
  ASSERT_TRUE(recorder->WaitFor([&] { return recorder->connected + recorder->failed > 0; }, 60000));
  ASSERT_EQ(recorder->Get(recorder->connected), 1);
  std::string data = RandomBytes(size, static_cast<unsigned>(size + port));
  net::INetSend* link = recorder->Get(recorder->link);
  std::mt19937 gen(port);
  // Each chunk is one line: gnutls-serv echoes line by line.
  for (char& c : data) {
    if (c == '\n' || c == '\r') c = 'x';
  }
  std::vector<size_t> chunks;
  for (size_t at = 0; at < data.size();) {
    chunks.push_back(std::min<size_t>(1 + gen() % 16384, data.size() - at));
    at += chunks.back();
    data[at - 1] = '\n';
  }
  size_t sent = 0;
  for (const size_t chunk : chunks) {
    ASSERT_TRUE(SendInRandomChunks(link, data.substr(sent, chunk), port));
    sent += chunk;
    ASSERT_TRUE(recorder->WaitFor([&] { return recorder->received.size() >= sent; }, 60000)) << "at " << sent;
  }
  const std::string received = recorder->Get(recorder->received);
  EXPECT_EQ(received.size(), data.size());
  EXPECT_TRUE(received == data) << "echo differs";
}

TEST(ClientTest, FactoryWithoutCallbackGivesNull) {
  EXPECT_EQ(net::CreateSockDumpo(nullptr, net::BASENET_ENC_NONE), nullptr);
  EXPECT_EQ(net::CreateSockDumpo(nullptr, net::BASENET_ENC_TLS), nullptr);
}

TEST(ClientTest, ConnectToRefusalsStartNoThread) {
  Recorder recorder;
  NetPtr net = MakeNet(&recorder, false);
  const std::string long_host(199, 'a');
  struct Case {
    const char* host;
    unsigned port;
  } cases[] = {{nullptr, 80}, {"localhost", 0}, {long_host.c_str(), 80}, {"no-such-host.invalid", 80}};
  const int threads = ThreadCount();
  for (const Case& c : cases) EXPECT_FALSE(net->ConnectTo(c.host, c.port, 0, nullptr)) << (c.host ? c.host : "null");
  EXPECT_EQ(ThreadCount(), threads);
  EXPECT_EQ(recorder.Get(recorder.failed), 0);
}

// A port beyond 16 bits is refused, never cut down to the port it wraps to
// (87268 would reach 21732): a listener on the wrapped port sees nothing.
TEST(ClientTest, PortsBeyondSixteenBitsAreRefused) {
  uint16_t port = 0;
  const int listener = vx_testing::ListenOnLoopback(4, &port);
  ASSERT_GE(listener, 0);
  const unsigned wrapped = port + 65536u;
  Recorder recorder;
  struct Case {
    const char* name;
    std::function<bool()> refused;
  } cases[] = {
      {"tconnect", [&] { return net::tconnect("127.0.0.1", wrapped, 1000) < 0; }},
      {"ConnectTo", [&] { return !MakeNet(&recorder, false)->ConnectTo("127.0.0.1", wrapped, 0, nullptr); }},
      {"BuildServer", [&] { return !MakeNet(&recorder, false)->BuildServer(&recorder, wrapped); }},
      {"ListenToUDP", [&] { return !MakeNet(&recorder, false)->ListenToUDP(wrapped); }},
      {"SetUDPDestination", [&] { return !MakeNet(&recorder, false)->SetUDPDestination("127.0.0.1", wrapped); }},
      {"ExtractURI 87268",
       [] {
         char scheme[8], host[16], path[8];
         unsigned out = 0;
         return !net::ExtractURI("ws://127.0.0.1:87268/", scheme, host, &out, path);
       }},
      {"ExtractURI 65536",
       [] {
         char scheme[8], host[16], path[8];
         unsigned out = 0;
         return !net::ExtractURI("ws://h:65536", scheme, host, &out, path);
       }},
      {"GetIPPort",
       [] {
         char text[] = "Relay: 127.0.0.1:70000\r\n";
         char key[] = "Relay";
         char ip[32];
         unsigned out = 0;
         return !net::GetIPPort(text, key, ip, &out);
       }},
  };
  for (const Case& c : cases) EXPECT_TRUE(c.refused()) << c.name;
  pollfd pending{listener, POLLIN, 0};
  EXPECT_EQ(poll(&pending, 1, 0), 0) << "a connection reached port " << port;
  close(listener);
  // The largest port still goes through.
  char scheme[8], host[16], path[8];
  unsigned out = 0;
  ASSERT_TRUE(net::ExtractURI("ws://h:65535/x", scheme, host, &out, path));
  EXPECT_EQ(out, 65535u);
}

TEST(ClientTest, PlainRoundTripOfOneMebibyte) {
  auto echo = StartPeer("/usr/bin/socat -d -d TCP-LISTEN:@PORT@,bind=127.0.0.1,reuseaddr,fork PIPE", "listening on");
  ASSERT_TRUE(echo);
  Recorder recorder;
  NetPtr net = MakeNet(&recorder, false);
  ExpectEchoRoundTrip(net.get(), &recorder, echo->port(), kMiB);
}

TEST(ClientTest, PeerCloseReportsTheTrackerOnce) {
  auto closer = StartPeer("/usr/bin/socat -d -d TCP-LISTEN:@PORT@,bind=127.0.0.1,reuseaddr,fork EXEC:/bin/true",
                          "listening on");
  ASSERT_TRUE(closer);
  Recorder recorder;
  int marker = 0;
  recorder.tracker_to_set = &marker;
  NetPtr net = MakeNet(&recorder, false);
  ASSERT_TRUE(net->ConnectTo("127.0.0.1", closer->port(), 0, nullptr));
  ASSERT_TRUE(recorder.WaitFor([&] { return recorder.closed > 0; }, 60000));
  EXPECT_EQ(recorder.Get(recorder.connected), 1);
  EXPECT_EQ(recorder.Get(recorder.closed_tracker), &marker);
  net.reset();
  EXPECT_EQ(recorder.Get(recorder.closed), 1);
  EXPECT_EQ(recorder.Get(recorder.failed), 0);
}

struct TlsServer {
  const char* name;
  size_t size;
  const char* command;  // @CERT@, @KEY@ and @PORT@ are filled in
  const char* ready;
};

class TlsRoundTripTest : public testing::TestWithParam<TlsServer> {};

TEST_P(TlsRoundTripTest, OneMebibyteInRandomChunks) {
  TestPki pki;
  pki.Issue("server", "localhost");
  std::string command = GetParam().command;
  for (auto [from, to] : {std::pair<std::string, std::string>{"@CERT@", pki.cert("server")}, {"@KEY@", pki.key("server")}}) {
    for (size_t at; (at = command.find(from)) != std::string::npos;) command.replace(at, from.size(), to);
  }
  auto server = StartPeer(command, GetParam().ready);
  ASSERT_TRUE(server);
  Recorder recorder;
  NetPtr net = MakeNet(&recorder, true, pki.ca());
  ExpectEchoRoundTrip(net.get(), &recorder, server->port(), GetParam().size);
}

// gnutls-serv's echo stalls after some tens of kilobytes whatever the
// client (it leaves records it has buffered unread), so it carries 16 KiB;
// the OpenSSL-based echo carries the full mebibyte.
INSTANTIATE_TEST_SUITE_P(
    Servers, TlsRoundTripTest,
    testing::Values(
        TlsServer{"GnutlsTls12", 16384,
                  "/usr/bin/gnutls-serv --echo --crlf -p @PORT@ --x509certfile @CERT@ --x509keyfile @KEY@ "
                  "--priority NORMAL:-VERS-ALL:+VERS-TLS1.2",
                  "listening"},
        TlsServer{"GnutlsTls13", 16384,
                  "/usr/bin/gnutls-serv --echo --crlf -p @PORT@ --x509certfile @CERT@ --x509keyfile @KEY@ "
                  "--priority NORMAL:-VERS-ALL:+VERS-TLS1.3",
                  "listening"},
        TlsServer{"OpensslTls12", kMiB,
                  "/usr/bin/socat -d -d OPENSSL-LISTEN:@PORT@,bind=127.0.0.1,reuseaddr,fork,cert=@CERT@,key=@KEY@,"
                  "verify=0,openssl-max-proto-version=TLS1.2 PIPE",
                  "listening on"},
        TlsServer{"OpensslTls13", kMiB,
                  "/usr/bin/socat -d -d OPENSSL-LISTEN:@PORT@,bind=127.0.0.1,reuseaddr,fork,cert=@CERT@,key=@KEY@,"
                  "verify=0,openssl-min-proto-version=TLS1.3 PIPE",
                  "listening on"}),
    [](const testing::TestParamInfo<TlsServer>& info) { return std::string(info.param.name); });

// A refused TLS peer gives exactly one failed result and never a link.
void ExpectOneFailure(Recorder* recorder, net::IBaseNet* net, uint16_t port, int timeout_ms = 60000) {
  ASSERT_TRUE(net->ConnectTo("localhost", port, 0, nullptr));
  ASSERT_TRUE(recorder->WaitFor([&] { return recorder->failed > 0; }, timeout_ms));
  EXPECT_TRUE(recorder->Get(recorder->null_args_on_failure));
  EXPECT_EQ(recorder->Get(recorder->connected), 0);
  EXPECT_EQ(recorder->Get(recorder->failed), 1);
}

TEST(TlsVerifyTest, UntrustedCaWrongHostAndSilentPeerEachFailOnce) {
  TestPki pki;
  pki.Issue("rogue_server", "localhost", /*by_untrusted=*/true);
  pki.Issue("other_host", "other.test");
  for (const char* name : {"rogue_server", "other_host"}) {
    SCOPED_TRACE(name);
    auto server = StartPeer("/usr/bin/openssl s_server -accept 127.0.0.1:@PORT@ -cert " + pki.cert(name) +
                                " -key " + pki.key(name) + pki.EndlessStdin(),
                            "ACCEPT");
    ASSERT_TRUE(server);
    Recorder recorder;
    NetPtr net = MakeNet(&recorder, true, pki.ca());
    ExpectOneFailure(&recorder, net.get(), server->port());
    net.reset();
    EXPECT_EQ(recorder.Get(recorder.failed), 1);
  }
  // A listener that never speaks TLS: the handshake's own bound ends it.
  uint16_t silent_port = 0;
  const int silent = vx_testing::ListenOnLoopback(4, &silent_port);
  ASSERT_GE(silent, 0);
  Recorder recorder;
  NetPtr net = MakeNet(&recorder, true, pki.ca());
  ExpectOneFailure(&recorder, net.get(), silent_port);
  net.reset();
  close(silent);
}

TEST(TlsVerifyTest, SniSelectsTheCertificateThatVerifies) {
  TestPki pki;
  pki.Issue("default", "default.test");
  pki.Issue("named", "localhost");
  const std::string command = "/usr/bin/openssl s_server -accept 127.0.0.1:@PORT@ -cert " + pki.cert("default") +
                              " -key " + pki.key("default") + " -servername localhost -cert2 " + pki.cert("named") +
                              " -key2 " + pki.key("named") + pki.EndlessStdin();
  auto server = StartPeer(command, "ACCEPT");
  ASSERT_TRUE(server);
  const std::string port = std::to_string(server->port());
  // The oracle: without SNI the server's default certificate fails the
  // host check, with it the named one passes.
  const std::string client = "echo | /usr/bin/openssl s_client -connect 127.0.0.1:" + port + " -CAfile " + pki.ca() +
                             " -verify_hostname localhost -verify_return_error ";
  EXPECT_NE(RunShell(client + "-noservername"), 0);
  EXPECT_EQ(RunShell(client + "-servername localhost"), 0);
  Recorder recorder;
  NetPtr net = MakeNet(&recorder, true, pki.ca());
  ASSERT_TRUE(net->ConnectTo("localhost", server->port(), 0, nullptr));
  ASSERT_TRUE(recorder.WaitFor([&] { return recorder.connected + recorder.failed > 0; }, 60000));
  EXPECT_EQ(recorder.Get(recorder.connected), 1);
}

}  // namespace
}  // namespace zorvik_net_test
