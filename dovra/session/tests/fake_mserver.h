// Starting testing/mserver/fake_mserver.py on a free loopback port.
#ifndef DOVRA_SESSION_TESTS_FAKE_MSERVER_H_
#define DOVRA_SESSION_TESTS_FAKE_MSERVER_H_

#include <memory>
#include <string>

#include "zorvik/net/tests/tls_peers.h"

namespace session_test {

// `command` holds @PORT@; null when no attempt came up listening. The
// server's own "ready <port>" line is what counts: when another test takes
// the free port first, the refused bind's "address already in use" holds
// "ready" too, and the session would talk to that test's server.
inline std::unique_ptr<zorvik_net_test::Peer> StartFakeMServer(const std::string& command) {
  return zorvik_net_test::StartPeer(command, "ready @PORT@");
}

}  // namespace session_test

#endif  // DOVRA_SESSION_TESTS_FAKE_MSERVER_H_
