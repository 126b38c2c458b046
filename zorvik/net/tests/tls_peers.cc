#include "zorvik/net/tests/tls_peers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "testing/support/loopback_ports.h"

namespace zorvik_net_test {

int RunShell(const std::string& command, std::string* output) {
  FILE* pipe = popen(("( " + command + " ) 2>&1").c_str(), "r");
  if (!pipe) return -1;
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) text.append(buffer, n);
  const int status = pclose(pipe);
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TestPki::TestPki() {
  char tmpl[] = "/tmp/zorvik_net_pkiXXXXXX";
  if (!mkdtemp(tmpl)) return;
  dir_ = tmpl;
  MakeCa("ca");
  MakeCa("rogue");
}

TestPki::~TestPki() {
  if (!dir_.empty()) RunShell("rm -rf " + dir_);
}

std::string TestPki::EndlessStdin() const {
  const std::string fifo = dir_ + "/stdin.fifo";
  RunShell("test -p " + fifo + " || mkfifo " + fifo);
  return " 0<>" + fifo;
}

void TestPki::MakeCa(const std::string& name) {
  RunShell("cd " + dir_ + " && /usr/bin/openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=" + name +
           "-test-ca -keyout " + name + ".key -out " + name + ".pem");
}

void TestPki::Issue(const std::string& name, const std::string& host, bool by_untrusted) {
  const std::string ca = by_untrusted ? "rogue" : "ca";
  RunShell("cd " + dir_ + " && /usr/bin/openssl req -newkey rsa:2048 -nodes -subj /CN=" + host + " -keyout " + name +
           ".key -out " + name + ".csr && printf 'subjectAltName=DNS:" + host + "\\n' > " + name +
           ".ext && /usr/bin/openssl x509 -req -in " + name + ".csr -CA " + ca + ".pem -CAkey " + ca +
           ".key -CAcreateserial -days 2 -extfile " + name + ".ext -out " + name + ".pem");
}

Peer::Peer(const std::string& command, const std::string& ready_marker, uint16_t port) : port_(port) {
  process_ = std::make_unique<vx_testing::ChildProcess>(
      std::vector<std::string>{"/bin/sh", "-c", "exec " + command + " 2>&1"});
  std::string line;
  bool marked = ready_marker.empty();
  while (!marked && process_->ReadLine(&line, 30000)) {
    output_ += line + "\n";
    marked = line.find(ready_marker) != std::string::npos;
  }
  // Each of these peers prints its line once it listens; a probing
  // connection would cost s_server its one client at a time.
  ready_ = marked && !ready_marker.empty();
  // Without a line to wait for, the port itself tells.
  for (int i = 0; ready_marker.empty() && i < 500 && !ready_; ++i) {
    ready_ = vx_testing::CanConnect(port_);
    if (!ready_) usleep(10000);
  }
}

std::string Peer::Output(int timeout_ms) {
  std::string line;
  while (process_->ReadLine(&line, timeout_ms)) output_ += line + "\n";
  return output_;
}

FullListener::FullListener() {
  fd_ = vx_testing::ListenOnLoopback(0, &port_);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port_);
  for (int i = 0; i < 4; ++i) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    fcntl(s, F_SETFL, O_NONBLOCK);
    connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    fillers_.push_back(s);
  }
  usleep(100000);  // let the handshakes of the fillers land in the queue
}

FullListener::~FullListener() {
  for (int s : fillers_) close(s);
  close(fd_);
}

bool Peer::WaitForOutput(const std::string& text, int timeout_ms) {
  const auto start = std::chrono::steady_clock::now();
  while (Output(0).find(text) == std::string::npos) {
    const auto waited = std::chrono::steady_clock::now() - start;
    if (std::chrono::duration_cast<std::chrono::milliseconds>(waited).count() > timeout_ms) return false;
    Output(100);
  }
  return true;
}

namespace {

std::string WithPort(std::string text, uint16_t port) {
  for (size_t at; (at = text.find("@PORT@")) != std::string::npos;) text.replace(at, 6, std::to_string(port));
  return text;
}

}  // namespace

std::unique_ptr<Peer> StartPeer(const std::string& command_with_port, const std::string& ready_marker) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    const uint16_t port = vx_testing::FreeLoopbackPort();
    const std::string command = WithPort(command_with_port, port);
    auto peer = std::make_unique<Peer>(command, WithPort(ready_marker, port), port);
    if (peer->ready()) return peer;
    fprintf(stderr, "peer did not start: %s\n%s\n", command.c_str(), peer->Output().c_str());
  }
  return nullptr;
}

}  // namespace zorvik_net_test
