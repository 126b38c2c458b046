// The fake Q server of testing/qserver/ as a test peer.
#ifndef DOVRA_PROTOCOLS_TESTS_QSERVER_PEER_H_
#define DOVRA_PROTOCOLS_TESTS_QSERVER_PEER_H_

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "testing/support/child_process.h"
#include "zorvik/net/tests/tls_peers.h"

namespace qserver_test {

// On `port`, or on a free loopback port when 0.
inline std::unique_ptr<zorvik_net_test::Peer> StartQServer(const std::string& extra, uint16_t port = 0) {
  const std::string command = "/usr/bin/python3 " + vx_testing::SourceDir() + "/testing/qserver/fake_qserver.py --port ";
  if (port == 0) return zorvik_net_test::StartPeer(command + "@PORT@ " + extra, "ready @PORT@");
  return std::make_unique<zorvik_net_test::Peer>(command + std::to_string(port) + " " + extra,
                                                 "ready " + std::to_string(port), port);
}

// The lines the server printed so far that start with `prefix`.
inline std::vector<std::string> ServerLines(zorvik_net_test::Peer* server, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream all(server->Output(0));
  std::string line;
  while (std::getline(all, line)) {
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  }
  return lines;
}

}  // namespace qserver_test

#endif  // DOVRA_PROTOCOLS_TESTS_QSERVER_PEER_H_
