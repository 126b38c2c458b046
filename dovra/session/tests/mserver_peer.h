// The fake M server (testing/mserver/fake_mserver.py) over wss on loopback,
// with a test CA the session trusts and a control port for the test.
#ifndef DOVRA_SESSION_TESTS_MSERVER_PEER_H_
#define DOVRA_SESSION_TESTS_MSERVER_PEER_H_

#include <cstdlib>
#include <memory>
#include <string>

#include "dovra/session/tests/fake_mserver.h"
#include "reVXRTC/src/vxrtc/network/tests/test_support.h"
#include "testing/support/child_process.h"
#include "zorvik/net/tests/tls_peers.h"

namespace session_test {

// The fake M server over wss with a test CA and a control port.
class MServer {
 public:
  explicit MServer(const std::string& options) {
    pki_.Issue("server", "localhost");
    setenv("SSL_CERT_FILE", pki_.ca().c_str(), 1);
    peer = session_test::StartFakeMServer("/usr/bin/python3 " + vx_testing::SourceDir() +
                                          "/testing/mserver/fake_mserver.py --control --port @PORT@ --cert " +
                                          pki_.cert("server") + " --key " + pki_.key("server") + " " + options);
    if (!peer) return;
    const std::string output = peer->Output();
    const size_t at = output.find("control ");
    if (at != std::string::npos) control_port_ = static_cast<uint16_t>(std::atoi(output.c_str() + at + 8));
  }
  ~MServer() { unsetenv("SSL_CERT_FILE"); }
  bool ready() const { return peer && control_port_ != 0; }
  const zorvik_net_test::TestPki& pki() const { return pki_; }
  std::string url() const { return "wss://localhost:" + std::to_string(peer->port()) + "/meeting/room-7"; }
  bool Command(const std::string& command) { return vxrtc::test::RelayControl(control_port_, command); }
  // Lines printed so far that hold `text`.
  int Count(const std::string& text) {
    const std::string output = peer->Output();
    int count = 0;
    for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) ++count;
    return count;
  }

  std::unique_ptr<zorvik_net_test::Peer> peer;

 private:
  zorvik_net_test::TestPki pki_;
  uint16_t control_port_ = 0;
};

}  // namespace session_test

#endif  // DOVRA_SESSION_TESTS_MSERVER_PEER_H_
