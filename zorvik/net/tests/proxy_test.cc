// CONNECT through squid (Basic, Digest) and tinyproxy, a scripted proxy for
// the exact requests, and the text helpers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/support/loopback_ports.h"
#include "testing/support/squid_proxy.h"
#include "zorvik/net/base_net.h"
#include "zorvik/net/http_text.h"
#include "zorvik/net/tests/net_test_util.h"
#include "zorvik/net/tests/log_capture.h"
#include "zorvik/net/tests/recorder.h"
#include "zorvik/net/tests/tls_peers.h"

namespace zorvik_net_test {
namespace {

using NetPtr = std::unique_ptr<net::IBaseNet, NetReleaser>;

TEST(ProxyTextTest, DigestOfTheRfc2617Example) {
  EXPECT_EQ(net::DigestResponse("Mufasa", "testrealm@host.com", "Circle Of Life", "GET", "/dir/index.html",
                                "dcd98b7102dd2f0e8b11d0f600bfb0c093", "00000001", "0a4f113b"),
            "6629fae49393a05397450978507c4ef1");
}

TEST(ProxyTextTest, ExtractUriCases) {
  struct Case {
    const char* url;
    bool ok;
    const char* scheme;
    const char* host;
    unsigned port;
    const char* path;
  } cases[] = {
      {"wss://h/live", true, "wss", "h", 443, "/live"},
      {"http://h:8080", true, "http", "h", 8080, "/"},
      {"https://h/a?b=c", true, "https", "h", 443, "/a?b=c"},
      {"http://:80/", false, "", "", 0, ""},
      {"http://h:x/", false, "", "", 0, ""},
      {"http://h:/", false, "", "", 0, ""},
      {"h/live", false, "", "", 0, ""},
  };
  for (const Case& c : cases) {
    char scheme[64] = "", host[64] = "", path[64] = "";
    unsigned port = 0;
    EXPECT_EQ(net::ExtractURI(c.url, scheme, host, &port, path), c.ok) << c.url;
    if (!c.ok) continue;
    EXPECT_STREQ(scheme, c.scheme);
    EXPECT_STREQ(host, c.host);
    EXPECT_EQ(port, c.port);
    EXPECT_STREQ(path, c.path);
  }
}

TEST(ProxyTextTest, StristrEncodeUrlAndHeaderValues) {
  const char text[] = "HTTP/1.1 407\r\nproxy-AUTHENTICATE: Digest realm=\"r1\", nonce=abc\r\n\r\n";
  EXPECT_NE(net::stristr(text, "Proxy-Authenticate"), nullptr);
  EXPECT_STREQ(net::stristr("aab", "ab"), "ab");
  EXPECT_EQ(net::stristr("", "a"), nullptr);
  char out[64];
  ASSERT_TRUE(net::EncodeURL("a b\xc3\xa9/", out, sizeof(out)));
  EXPECT_STREQ(out, "a%20b%C3%A9/");
  EXPECT_FALSE(net::EncodeURL("a b", out, 4));  // never splits an escape
  char copy[sizeof(text)];
  memcpy(copy, text, sizeof(text));
  ASSERT_TRUE(net::ExtractHTTPHeaderValue(copy, "Proxy-Authenticate", "realm", out, sizeof(out)));
  EXPECT_STREQ(out, "r1");
  ASSERT_TRUE(net::ExtractHTTPHeaderValue(copy, "Proxy-Authenticate", "nonce", out, sizeof(out)));
  EXPECT_STREQ(out, "abc");
  EXPECT_FALSE(net::ExtractHTTPHeaderValue(copy, "Proxy-Authenticate", "nonce", out, 4));
  ASSERT_TRUE(net::ExtractHTTPGetValue("/p?a=1&bb=22", "bb", out, sizeof(out)));
  EXPECT_STREQ(out, "22");
  char json[] = "{\"k\": \"v\\\"w\", \"n\": 12}";
  ASSERT_TRUE(net::ExtractValueFromKey("n", json, out));
  EXPECT_STREQ(out, "12");
  ASSERT_TRUE(net::ExtractValueFromKey("k", json, out));
  EXPECT_STREQ(out, "v\"w");
  unsigned start = 0, end = 0;
  unsigned char line[] = "GET /chat HTTP/1.1";
  ASSERT_TRUE(net::GetHttpHeaderPath(line, sizeof(line) - 1, &start, &end));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(line) + start, end - start), "/chat");
}

std::unique_ptr<Peer> StartEcho() {
  return StartPeer("/usr/bin/socat -d -d TCP-LISTEN:@PORT@,bind=127.0.0.1,reuseaddr,fork PIPE", "listening on");
}

// Sets the proxy with "user\0password" credentials.
void SetProxy(net::IBaseNet* net, uint16_t port, const std::string& user, const std::string& password) {
  std::string credentials = user + '\0' + password;
  net->SetBaseOption(net::BASEOPT_HTTP_PROXY, port, reinterpret_cast<unsigned char*>(const_cast<char*>("127.0.0.1")),
                     credentials.empty() ? nullptr : &credentials[0]);
}

// Connects through the configured proxy and checks that bytes cross.
void ExpectTunnelEcho(net::IBaseNet* net, Recorder* recorder, uint16_t target, const std::string& payload) {
  ASSERT_TRUE(net->ConnectTo("127.0.0.1", target, 0, nullptr));
  ASSERT_TRUE(recorder->WaitFor([&] { return recorder->connected + recorder->failed > 0; }, 60000));
  ASSERT_EQ(recorder->Get(recorder->connected), 1);
  net::INetSend* link = recorder->Get(recorder->link);
  ASSERT_EQ(link->SendData(reinterpret_cast<unsigned char*>(const_cast<char*>(payload.data())),
                           static_cast<unsigned>(payload.size())),
            static_cast<int>(payload.size()));
  EXPECT_TRUE(recorder->WaitFor([&] { return recorder->received == payload; }, 60000));
}

std::string WaitForLog(const std::function<std::string()>& read, const std::string& needle) {
  std::string text;
  for (int i = 0; i < 500; ++i) {
    text = read();
    if (text.find(needle) != std::string::npos) break;
    usleep(10000);
  }
  return text;
}

class SquidTest : public testing::TestWithParam<vx_testing::SquidProxy::Auth> {};

TEST_P(SquidTest, TunnelCarriesDataAndTheLogShowsTheUser) {
  vx_testing::SquidProxy squid(GetParam(), "vxuser", "s3cret");
  ASSERT_TRUE(squid.ready());
  auto echo = StartEcho();
  ASSERT_TRUE(echo);
  Recorder recorder;
  NetPtr net(net::CreateSockDumpo(&recorder, net::BASENET_ENC_NONE));
  SetProxy(net.get(), squid.port(), "vxuser", "s3cret");
  ExpectTunnelEcho(net.get(), &recorder, echo->port(), "through the tunnel");
  net.reset();
  const std::string needle = "CONNECT 127.0.0.1:" + std::to_string(echo->port()) + " vxuser";
  EXPECT_NE(WaitForLog([&] { return squid.AccessLog(); }, needle).find(needle), std::string::npos);
}

// The kernel build resolves the server's name itself and falls back to a
// direct connection; the meeting build leaves the name to the proxy and
// reports the failure.
TEST_P(SquidTest, WrongPasswordFallsBackToADirectConnectionInTheKernelBuild) {
  vx_testing::SquidProxy squid(GetParam(), "vxuser", "s3cret");
  ASSERT_TRUE(squid.ready());
  auto echo = StartEcho();
  ASSERT_TRUE(echo);
  Recorder recorder;
  NetPtr net(net::CreateSockDumpo(&recorder, net::BASENET_ENC_NONE));
  SetProxy(net.get(), squid.port(), "vxuser", "wrong");
#ifdef ZORVIK_NET_MEETING
  ASSERT_TRUE(net->ConnectTo("127.0.0.1", echo->port(), 0, nullptr));
  ASSERT_TRUE(recorder.WaitFor([&] { return recorder.failed == 1; }, 60000));
  EXPECT_EQ(recorder.Get(recorder.connected), 0);
#else
  ExpectTunnelEcho(net.get(), &recorder, echo->port(), "direct");
#endif
  net.reset();
  const std::string log = WaitForLog([&] { return squid.AccessLog(); }, "407");
  EXPECT_NE(log.find("TCP_DENIED/407"), std::string::npos);
  EXPECT_EQ(log.find("TCP_TUNNEL"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Auth, SquidTest,
                         testing::Values(vx_testing::SquidProxy::Auth::kBasic, vx_testing::SquidProxy::Auth::kDigest),
                         [](const testing::TestParamInfo<vx_testing::SquidProxy::Auth>& info) {
                           return std::string(info.param == vx_testing::SquidProxy::Auth::kBasic ? "Basic" : "Digest");
                         });

TEST(TinyproxyTest, BasicAuthTunnel) {
  TestPki dir;  // a temp directory for the config and log
  auto echo = StartEcho();
  ASSERT_TRUE(echo);
  const std::string conf = dir.dir() + "/tinyproxy.conf";
  const std::string log = dir.dir() + "/tinyproxy.log";
  auto proxy = [&]() -> std::unique_ptr<Peer> {
    for (int attempt = 0; attempt < 3; ++attempt) {
      const uint16_t port = vx_testing::FreeLoopbackPort();
      std::ofstream(conf) << "Port " << port << "\nListen 127.0.0.1\nTimeout 30\nLogFile \"" << log
                          << "\"\nLogLevel Connect\nMaxClients 10\nAllow 127.0.0.1\nBasicAuth vxuser s3cret\n";
      auto peer = std::make_unique<Peer>("/usr/bin/tinyproxy -d -c " + conf, "", port);
      if (peer->ready()) return peer;
    }
    return nullptr;
  }();
  ASSERT_TRUE(proxy);
  Recorder recorder;
  NetPtr net(net::CreateSockDumpo(&recorder, net::BASENET_ENC_NONE));
  SetProxy(net.get(), proxy->port(), "vxuser", "s3cret");
  ExpectTunnelEcho(net.get(), &recorder, echo->port(), "tinyproxy tunnel");
  net.reset();
  auto read_log = [&] {
    std::ifstream in(log);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const std::string text = WaitForLog(read_log, "CONNECT");
  EXPECT_NE(text.find("Request (file descriptor"), std::string::npos);
  EXPECT_NE(text.find("CONNECT 127.0.0.1:" + std::to_string(echo->port())), std::string::npos) << text;
}

// A proxy on loopback that records each request head and answers from a
// script, one connection per answer; "200" answers keep the socket as the
// tunnel and echo what comes. Bytes of an answer from `dribble_from` on go
// out one a second.
class ScriptedProxy {
 public:
  explicit ScriptedProxy(std::vector<std::string> answers, size_t dribble_from = std::string::npos)
      : answers_(std::move(answers)), dribble_from_(dribble_from) {
    fd_ = vx_testing::ListenOnLoopback(8, &port_);
    thread_ = std::thread([this] { Serve(); });
  }
  ~ScriptedProxy() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    stopping_.notify_all();
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    close(fd_);
  }
  uint16_t port() const { return port_; }
  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  void Serve() {
    for (const std::string& answer : answers_) {
      const int c = accept(fd_, nullptr, nullptr);
      if (c < 0 || stop_) return;
      std::string head;
      char byte;
      while (head.find("\r\n\r\n") == std::string::npos && recv(c, &byte, 1, 0) == 1) head += byte;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(head);
      }
      const size_t at_once = std::min(dribble_from_, answer.size());
      send(c, answer.data(), at_once, MSG_NOSIGNAL);
      for (size_t i = at_once; i < answer.size(); ++i) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (stopping_.wait_for(lock, std::chrono::seconds(1), [this] { return stop_.load(); })) break;
        if (send(c, &answer[i], 1, MSG_NOSIGNAL) != 1) break;
      }
      if (answer.rfind("HTTP/1.1 200", 0) == 0 || answer.rfind("HTTP/1.0 200", 0) == 0) {
        char buffer[4096];
        ssize_t n;
        while ((n = recv(c, buffer, sizeof(buffer), 0)) > 0) send(c, buffer, static_cast<size_t>(n), MSG_NOSIGNAL);
      }
      close(c);
    }
  }

  std::vector<std::string> answers_;
  size_t dribble_from_;
  std::condition_variable stopping_;
  int fd_;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

const char kDigestChallenge[] =
    "HTTP/1.1 407 Proxy Authentication Required\r\nproxy-authenticate: Digest realm=\"rlm\", nonce=\"n0nce\", "
    "qop=\"auth\"\r\nContent-Length: 0\r\n\r\n";
const char kTunnelOpen[] = "HTTP/1.0 200 Connection established\r\n\r\n";

TEST(ScriptedProxyTest, DigestCountsNoncesAndTheCacheSkipsTheProbe) {
  ScriptedProxy proxy({kDigestChallenge, kTunnelOpen, kTunnelOpen, kTunnelOpen});
  std::vector<unsigned char> blob(256, 0xEE);
  {
    Recorder recorder;
    NetPtr net(net::CreateSockDumpo(&recorder, net::BASENET_ENC_NONE));
    SetProxy(net.get(), proxy.port(), "vxuser", "s3cret");
    for (int round = 1; round <= 2; ++round) {
      // CloseLink drops the callback; the next connection sets it again.
      net->SetBaseOption(net::BASEOPT_SET_CALLBACK, 0, nullptr, static_cast<net::ISocketDumpoConnectionCallback*>(&recorder));
      ASSERT_TRUE(net->ConnectTo("tunnel.test", 443, 0, nullptr));
      ASSERT_TRUE(recorder.WaitFor([&] { return recorder.connected == round; }, 60000));
      net::INetSend* link = recorder.Get(recorder.link);
      link->SetSenderOption(net::SENDEROPT_GET_PROXY_CACHE, 0, blob.data(), nullptr);
      link->CloseLink();
    }
  }
  const std::vector<std::string> requests = proxy.requests();
  ASSERT_GE(requests.size(), 3u);
  EXPECT_EQ(requests[0].find("Proxy-Authorization"), std::string::npos);
  EXPECT_EQ(requests[0].rfind("CONNECT tunnel.test:443 HTTP/1.1\r\nHost: tunnel.test:443\r\n", 0), 0u);
  EXPECT_NE(requests[1].find("nc=00000001"), std::string::npos);
  EXPECT_NE(requests[2].find("nc=00000002"), std::string::npos) << requests[2];
  EXPECT_NE(requests[2].find("username=\"vxuser\", realm=\"rlm\", nonce=\"n0nce\", uri=\"tunnel.test:443\""),
            std::string::npos);
  // The blob: valid, nonce count 3, Digest, realm and nonce texts.
  EXPECT_EQ(blob[0], 1);
  EXPECT_EQ(blob[4] | blob[5] << 8 | blob[6] << 16 | blob[7] << 24, 3);
  EXPECT_EQ(blob[8], 2);
  EXPECT_STREQ(reinterpret_cast<char*>(&blob[12]), "rlm");
  EXPECT_STREQ(reinterpret_cast<char*>(&blob[16]), "n0nce");

  // A new transport given the blob sends Digest in its first request.
  ScriptedProxy second({kTunnelOpen});
  Recorder recorder;
  NetPtr net(net::CreateSockDumpo(&recorder, net::BASENET_ENC_NONE));
  SetProxy(net.get(), second.port(), "vxuser", "s3cret");
  net->SetBaseOption(net::BASEOPT_PROXY_CACHE, 0, blob.data(), nullptr);
  ASSERT_TRUE(net->ConnectTo("tunnel.test", 443, 0, nullptr));
  ASSERT_TRUE(recorder.WaitFor([&] { return recorder.connected == 1; }, 60000));
  ASSERT_EQ(second.requests().size(), 1u);
  EXPECT_NE(second.requests()[0].find("Proxy-Authorization: Digest"), std::string::npos);
  EXPECT_NE(second.requests()[0].find("nc=00000003"), std::string::npos);
}

TEST(ScriptedProxyTest, AnswerIsReadOnlyToTheEndOfItsHeaders) {
  // Tunnel bytes that come with the answer belong to the connection.
  ScriptedProxy proxy({std::string(kTunnelOpen)});
  Recorder recorder;
  NetPtr net(net::CreateSockDumpo(&recorder, net::BASENET_ENC_NONE));
  SetProxy(net.get(), proxy.port(), "", "");
  ASSERT_TRUE(net->ConnectTo("tunnel.test", 80, 0, nullptr));
  ASSERT_TRUE(recorder.WaitFor([&] { return recorder.connected == 1; }, 60000));
  std::string payload = "ping";
  recorder.Get(recorder.link)->SendData(reinterpret_cast<unsigned char*>(&payload[0]), 4);
  EXPECT_TRUE(recorder.WaitFor([&] { return recorder.received == "ping"; }, 60000));
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].find("Proxy-Authorization"), std::string::npos);
}

// A header block that does not end within 4096 bytes or 5 s is no answer:
// the proxy failed, and none of its bytes may reach the caller as data.
TEST(ScriptedProxyTest, AnswerWhoseHeaderDoesNotEndIsAFailedProxy) {
  auto echo = StartEcho();
  ASSERT_TRUE(echo);
  const std::string status = "HTTP/1.1 200 Connection established\r\n";
  std::string endless = status;
  for (int i = 0; endless.size() < status.size() + 10240; ++i) {
    endless += "X-Filler-" + std::to_string(1000 + i) + ": 0123456789abcdefghijklmnopqrstuvwxyz\r\n";
  }
  struct Case {
    const char* name;
    std::string answer;
    size_t dribble_from;
  } cases[] = {
      {"10 KB of header lines without an end", endless, std::string::npos},
      {"the rest a byte a second", status + "X-Slow: 1\r\nX-Slower: 2\r\n\r\n", status.size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    ScriptedProxy proxy({c.answer}, c.dribble_from);
    Recorder recorder;
    NetPtr net(net::CreateSockDumpo(&recorder, net::BASENET_ENC_NONE));
    SetProxy(net.get(), proxy.port(), "", "");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(net->ConnectTo("127.0.0.1", echo->port(), 0, nullptr));
    ASSERT_TRUE(recorder.WaitFor([&] { return recorder.connected + recorder.failed > 0; }, 60000));
    printf("%s: %s after %lld ms\n", c.name, recorder.Get(recorder.connected) ? "connected" : "failed",
           static_cast<long long>(ElapsedMs(start)));
    EXPECT_TRUE(log.WaitFor("[CSockDumpo] Proxy: answer header does not end within 4096 bytes and 5000 ms, "
                            "proxy failed >HTTP/1.1 200 Connection established..X-"))
        << log.Text();
#ifdef ZORVIK_NET_MEETING
    // The meeting build leaves the server's name to the proxy: no direct line.
    EXPECT_EQ(recorder.Get(recorder.failed), 1);
    EXPECT_EQ(recorder.Get(recorder.connected), 0);
#else
    ASSERT_EQ(recorder.Get(recorder.connected), 1);
    std::string payload = "direct line";
    ASSERT_EQ(recorder.Get(recorder.link)->SendData(reinterpret_cast<unsigned char*>(&payload[0]), 11), 11);
    EXPECT_TRUE(recorder.WaitFor([&] { return recorder.received.size() >= payload.size(); }, 60000));
    EXPECT_EQ(recorder.Get(recorder.received), payload);
#endif
  }
}

TEST(ScriptedProxyTest, OverlongOrUnsafeCredentialsAreRefused) {
  ScriptedProxy proxy({kDigestChallenge});
  Recorder recorder;
  NetPtr net(net::CreateSockDumpo(&recorder, net::BASENET_ENC_NONE));
  SetProxy(net.get(), proxy.port(), "user\"x", "pw");
  // No user left: the 407 ends the attempt, and the unresolvable name has
  // no direct fall-back.
  ASSERT_TRUE(net->ConnectTo("tunnel.test", 443, 0, nullptr));
  ASSERT_TRUE(recorder.WaitFor([&] { return recorder.failed == 1; }, 60000));
  EXPECT_EQ(proxy.requests().size(), 1u);
}

}  // namespace
}  // namespace zorvik_net_test
