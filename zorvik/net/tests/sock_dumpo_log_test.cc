// The kernel build's per-object diagnostics and its client-socket close.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "zorvik/net/sock_dumpo.h"
#include "zorvik/net/tests/log_capture.h"
#include "zorvik/net/tests/net_test_util.h"
#include "zorvik/net/tests/recorder.h"

namespace zorvik_net_test {
namespace {

using SockPtr = std::unique_ptr<net::CSockDumpo, NetReleaser>;

// A loopback listener on a port of the kernel's choosing.
struct Listener {
  Listener() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 && listen(fd, 4) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      port = ntohs(addr.sin_port);
    }
  }
  ~Listener() {
    if (peer >= 0) close(peer);
    close(fd);
  }
  bool Accept() {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 60000) != 1) return false;
    peer = accept(fd, nullptr, nullptr);
    return peer >= 0;
  }
  // 1: the peer's side reads end of stream, 0: nothing to read yet.
  int PeerAtEnd(int timeout_ms) {
    pollfd p{peer, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) != 1) return 0;
    char c;
    return recv(peer, &c, 1, MSG_DONTWAIT) == 0 ? 1 : -1;
  }
  int fd = -1;
  int peer = -1;
  uint16_t port = 0;
};

TEST(SockDumpoLogTest, Port8092SilencesOnlyItsObjectAndLongLinesGoToStdout) {
  LogCapture log;
  Recorder quietRecorder, loudRecorder;
  Listener listener;
  ASSERT_NE(listener.port, 0);
  SockPtr quiet(new net::CSockDumpo(&quietRecorder, net::BASENET_ENC_NONE));
  SockPtr loud(new net::CSockDumpo(&loudRecorder, net::BASENET_ENC_NONE));
  // Whether or not something listens on 8092, the object turns quiet.
  ASSERT_TRUE(quiet->ConnectTo("127.0.0.1", 8092, 0, nullptr));
  ASSERT_TRUE(loud->ConnectTo("127.0.0.1", listener.port, 0, nullptr));

  quiet->DPrintf("[CSockDumpo] (%p) quiet-marker\n", static_cast<void*>(quiet.get()));
  loud->DPrintf("[CSockDumpo] (%p) loud-marker\n", static_cast<void*>(loud.get()));
  EXPECT_TRUE(log.WaitFor("loud-marker"));
  EXPECT_EQ(log.Text().find("quiet-marker"), std::string::npos);

  // The loud connection's own lines come through DPrintf too.
  ASSERT_TRUE(listener.Accept());
  ASSERT_TRUE(loudRecorder.WaitFor([&] { return loudRecorder.connected > 0; }));
  close(listener.peer);
  listener.peer = -1;
  EXPECT_TRUE(log.WaitFor("connection broken from peer!"));

  // 1100 characters, quiet or not: standard output, not the log.
  const std::string longText(1100, 'y');
  for (net::CSockDumpo* object : {quiet.get(), loud.get()}) {
    testing::internal::CaptureStdout();
    object->DPrintf("%s", longText.c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    char head[96];
    snprintf(head, sizeof(head), "[CSockDumpo::DPrintf] (%p) ret size is too large 1100\n", static_cast<void*>(object));
    EXPECT_EQ(out.rfind(head, 0), 0u) << out.substr(0, 200);
    EXPECT_NE(out.find("buffer: " + std::string(1023, 'y') + "\n"), std::string::npos);
  }
  EXPECT_EQ(log.Text().find("yyyyyyyyyy"), std::string::npos);
  // 1023 characters still go to the log (whose own line prefix may cut
  // the tail).
  testing::internal::CaptureStdout();
  loud->DPrintf("%s", std::string(1023, 'z').c_str());
  EXPECT_EQ(testing::internal::GetCapturedStdout().find("too large"), std::string::npos);
  EXPECT_TRUE(log.WaitFor(std::string(900, 'z')));
}

TEST(SockDumpoLogTest, CloseSocketEndsAClientsReportsAndShutsDown) {
  Recorder recorder;
  Listener listener;
  ASSERT_NE(listener.port, 0);
  SockPtr net(new net::CSockDumpo(&recorder, net::BASENET_ENC_NONE));
  ASSERT_TRUE(net->ConnectTo("127.0.0.1", listener.port, 0, nullptr));
  ASSERT_TRUE(listener.Accept());
  ASSERT_TRUE(recorder.WaitFor([&] { return recorder.connected > 0; }));
  const int socket = recorder.Get(recorder.link)->GetSocket();
  ASSERT_GE(socket, 0);

  net->CloseSocket(socket, false);
  EXPECT_EQ(listener.PeerAtEnd(60000), 1);
  // The connection thread ends on its own (joined by the release) and
  // reports to nobody.
  net.reset();
  EXPECT_EQ(recorder.Get(recorder.closed), 0);
  EXPECT_EQ(recorder.Get(recorder.failed), 0);
}

TEST(SockDumpoLogTest, CloseSocketLeavesAShutOrKeptSocketAlone) {
  struct Case {
    bool alreadyShut;
    bool keepSockets;
    bool peerAtEnd;
  };
  for (const Case& c : {Case{true, false, false}, Case{false, true, false}, Case{false, false, true}}) {
    SCOPED_TRACE(testing::Message() << "alreadyShut " << c.alreadyShut << " keep " << c.keepSockets);
    Recorder recorder;
    SockPtr net(new net::CSockDumpo(&recorder, net::BASENET_ENC_NONE));
    net->SetBaseOption(net::BASEOPT_KEEP_SOCKETS, c.keepSockets ? 1 : 0, nullptr, nullptr);
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    net->CloseSocket(pair[0], c.alreadyShut);
    pollfd p{pair[1], POLLIN, 0};
    char byte;
    const bool atEnd = poll(&p, 1, 0) == 1 && recv(pair[1], &byte, 1, MSG_DONTWAIT) == 0;
    EXPECT_EQ(atEnd, c.peerAtEnd);
    close(pair[0]);
    close(pair[1]);
  }
}

}  // namespace
}  // namespace zorvik_net_test
