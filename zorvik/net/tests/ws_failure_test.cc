// The WebSocket transport where a peer misbehaves or a connection fails:
// python3-websockets peers (its own frame parser reads what the client
// sends), refused upgrades and silent servers. Also run under TSan.
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/support/loopback_ports.h"
#include "zorvik/net/base_net.h"
#include "zorvik/net/tests/recorder.h"
#include "zorvik/net/tests/tls_peers.h"
#include "zorvik/net/tests/ws_test_util.h"

namespace zorvik_net_test {
namespace {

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
      // RFC 6455 section 5: each fails the connection with status 1002.
      {"RSV1 without an extension", "", {"c20548656c6c6f"}, {}, "close code 1002", true},
      {"fragmented ping", "", {"09026869", "80016a"}, {}, "close code 1002", true},
      {"ping of 126 bytes", "", {"897e007e" + std::string(252, '6')}, {}, "close code 1002", true},
  };
  for (const ServerBytesCase& k : cases) {
    SCOPED_TRACE(k.name);
    std::string extra;
    if (*k.with_answer) extra += std::string(" --with-answer ") + k.with_answer;
    if (!k.after.empty()) {
      extra += " --after";
      for (const std::string& h : k.after) extra += " " + h;
    }
    auto peer = StartPeer(PeerCommand("raw", extra), "ready @PORT@");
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

}  // namespace
}  // namespace zorvik_net_test
