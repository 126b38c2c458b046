// Helpers of the WebSocket transport tests: python3-websockets peers from
// testing/ws_peer and a connected client transport.
#ifndef ZORVIK_NET_TESTS_WS_TEST_UTIL_H_
#define ZORVIK_NET_TESTS_WS_TEST_UTIL_H_

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "testing/support/child_process.h"
#include "zorvik/net/base_net.h"
#include "zorvik/net/tests/net_test_util.h"
#include "zorvik/net/tests/recorder.h"
#include "zorvik/net/wab_socket.h"

namespace zorvik_net_test {

using NetPtr = std::unique_ptr<net::IBaseNet, NetReleaser>;

inline std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char c : bytes) {
    text += kDigits[c >> 4];
    text += kDigits[c & 15];
  }
  return text;
}

inline std::string Unhex(const std::string& text) {
  std::string bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2) bytes += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
  return bytes;
}

// testing/ws_peer/ws_peer.py in `mode` ("echo" or "raw") on @PORT@.
inline std::string PeerCommand(const std::string& mode, const std::string& extra) {
  return "/usr/bin/python3 " + vx_testing::SourceDir() + "/testing/ws_peer/ws_peer.py " + mode +
         " --port @PORT@ " + extra;
}

struct Connection {
  Recorder recorder;
  NetPtr net;
  net::INetSend* link = nullptr;
};

inline void Connect(Connection* c, uint16_t port, bool tls, const char* path = nullptr) {
  c->net.reset(net::CreateWabSocket(&c->recorder, tls ? net::BASENET_ENC_TLS : net::BASENET_ENC_NONE));
  ASSERT_TRUE(c->net->ConnectTo("localhost", port, 0, reinterpret_cast<unsigned char*>(const_cast<char*>(path))));
  ASSERT_TRUE(c->recorder.WaitFor([&] { return c->recorder.connected + c->recorder.failed > 0; }));
  ASSERT_EQ(c->recorder.Get(c->recorder.connected), 1);
  c->link = c->recorder.Get(c->recorder.link);
}

}  // namespace zorvik_net_test

#endif  // ZORVIK_NET_TESTS_WS_TEST_UTIL_H_
