// Starting testing/mserver/fake_mserver.py on a free loopback port.
#ifndef DOVRA_SESSION_TESTS_FAKE_MSERVER_H_
#define DOVRA_SESSION_TESTS_FAKE_MSERVER_H_

#include <memory>
#include <string>

#include "zorvik/net/tests/tls_peers.h"

namespace session_test {

// The server's own "ready <port>" line is what counts. When another test
// takes the free port first, the refused bind's "address already in use"
// holds "ready" too: the session would then talk to that test's server (and
// refuse its certificate) until the join gives up.
inline bool SaidReady(zorvik_net_test::Peer& peer) {
  return ("\n" + peer.Output()).find("\nready " + std::to_string(peer.port()) + "\n") != std::string::npos;
}

// `command` holds @PORT@; null when no attempt came up listening.
inline std::unique_ptr<zorvik_net_test::Peer> StartFakeMServer(const std::string& command) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::unique_ptr<zorvik_net_test::Peer> peer = zorvik_net_test::StartPeer(command, "ready");
    if (!peer) return nullptr;
    if (SaidReady(*peer)) return peer;
  }
  return nullptr;
}

}  // namespace session_test

#endif  // DOVRA_SESSION_TESTS_FAKE_MSERVER_H_
