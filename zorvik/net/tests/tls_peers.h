// Peers of the socket tests, started on loopback: a test PKI made with the
// openssl tool, TLS servers (openssl s_server, gnutls-serv, socat) and
// plain socat endpoints. Each is ready when it says so.
#ifndef ZORVIK_NET_TESTS_TLS_PEERS_H_
#define ZORVIK_NET_TESTS_TLS_PEERS_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "testing/support/child_process.h"

namespace zorvik_net_test {

// A CA and certificates signed by it (or by a second, untrusted CA) in a
// fresh temp directory, removed with the object.
class TestPki {
 public:
  TestPki();
  ~TestPki();
  const std::string& dir() const { return dir_; }
  std::string ca() const { return dir_ + "/ca.pem"; }
  std::string untrusted_ca() const { return dir_ + "/rogue.pem"; }
  // <dir>/<name>.pem and <name>.key for DNS name `host`.
  void Issue(const std::string& name, const std::string& host, bool by_untrusted = false);
  std::string cert(const std::string& name) const { return dir_ + "/" + name + ".pem"; }
  std::string key(const std::string& name) const { return dir_ + "/" + name + ".key"; }
  // A shell redirection giving a server a stdin that never ends (a FIFO
  // opened read-write): s_server stops at end of input.
  std::string EndlessStdin() const;

 private:
  void MakeCa(const std::string& name);
  std::string dir_;
};

// A child started through sh with stderr joined to stdout, ready once a
// line holding `ready_marker` came and the port accepts.
class Peer {
 public:
  Peer(const std::string& command, const std::string& ready_marker, uint16_t port);
  bool ready() const { return ready_; }
  uint16_t port() const { return port_; }
  // Lines printed so far (and those that come within timeout_ms).
  std::string Output(int timeout_ms = 0);
  // Waits until the output holds `text`; false after timeout_ms.
  bool WaitForOutput(const std::string& text, int timeout_ms = 60000);

 private:
  std::unique_ptr<vx_testing::ChildProcess> process_;
  uint16_t port_;
  bool ready_ = false;
  std::string output_;
};

// A loopback listener whose accept queue is full: further connects hang.
class FullListener {
 public:
  FullListener();
  ~FullListener();
  FullListener(const FullListener&) = delete;
  FullListener& operator=(const FullListener&) = delete;
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::vector<int> fillers_;
};

// Starts the command on free ports until one comes up (another test may
// take a free port first). "@PORT@" in the command and in the marker stands
// for the port tried: a bare "ready" would also match a refused bind's
// "address already in use".
std::unique_ptr<Peer> StartPeer(const std::string& command_with_port, const std::string& ready_marker);

// The command's exit status, its output in *output.
int RunShell(const std::string& command, std::string* output = nullptr);

}  // namespace zorvik_net_test

#endif  // ZORVIK_NET_TESTS_TLS_PEERS_H_
