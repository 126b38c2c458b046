// Eight threads send on one TLS 1.3 link; each send stays whole and each
// thread's messages come back in order.
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "zorvik/net/base_net.h"
#include "zorvik/net/tests/net_test_util.h"
#include "zorvik/net/tests/recorder.h"
#include "zorvik/net/tests/tls_peers.h"

namespace zorvik_net_test {
namespace {

constexpr int kThreads = 8;
constexpr int kMessages = 400;
constexpr size_t kMessageSize = 1000;

TEST(ConcurrencyTest, EightSendersOnOneTls13Link) {
  TestPki pki;
  pki.Issue("server", "localhost");
  auto echo = StartPeer("/usr/bin/socat -d -d OPENSSL-LISTEN:@PORT@,bind=127.0.0.1,reuseaddr,fork,cert=" +
                            pki.cert("server") + ",key=" + pki.key("server") +
                            ",verify=0,openssl-min-proto-version=TLS1.3 PIPE",
                        "listening on");
  ASSERT_TRUE(echo);
  Recorder recorder;
  std::unique_ptr<net::IBaseNet, NetReleaser> client(net::CreateSockDumpo(&recorder, net::BASENET_ENC_TLS));
  std::string ca = pki.ca();
  client->SetBaseOption(net::BASEOPT_TLS_CA_FILE, 0, reinterpret_cast<unsigned char*>(&ca[0]), nullptr);
  ASSERT_TRUE(client->ConnectTo("localhost", echo->port(), 0, nullptr));
  ASSERT_TRUE(recorder.WaitFor([&] { return recorder.connected + recorder.failed > 0; }, 60000));
  ASSERT_EQ(recorder.Get(recorder.connected), 1);
  net::INetSend* link = recorder.Get(recorder.link);

  std::vector<std::thread> senders;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      std::string message(kMessageSize, static_cast<char>('a' + t));
      for (int seq = 0; seq < kMessages; ++seq) {
        message[0] = static_cast<char>(t);
        memcpy(&message[1], &seq, sizeof(seq));
        if (link->SendData(reinterpret_cast<unsigned char*>(&message[0]), kMessageSize) !=
            static_cast<int>(kMessageSize)) {
          ++failures[t];
        }
      }
    });
  }
  for (std::thread& sender : senders) sender.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
  const size_t total = kThreads * kMessages * kMessageSize;
  ASSERT_TRUE(recorder.WaitFor([&] { return recorder.received.size() >= total; }, 60000));
  const std::string received = recorder.Get(recorder.received);
  ASSERT_EQ(received.size(), total);
  std::vector<int> next(kThreads, 0);
  for (size_t at = 0; at < total; at += kMessageSize) {
    const int t = received[at];
    ASSERT_TRUE(t >= 0 && t < kThreads) << "message at " << at << " is torn";
    int seq;
    memcpy(&seq, &received[at + 1], sizeof(seq));
    ASSERT_EQ(seq, next[t]) << "thread " << t;
    ++next[t];
    ASSERT_EQ(received.substr(at + 5, kMessageSize - 5), std::string(kMessageSize - 5, static_cast<char>('a' + t)));
  }
}

}  // namespace
}  // namespace zorvik_net_test
