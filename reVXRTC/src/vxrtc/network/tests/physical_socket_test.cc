#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>

#include <atomic>
#include <thread>
#include <vector>

#include "vxrtc/network/tests/socket_test_helpers.h"
#include "testing/support/loopback_ports.h"
#include "vxrtc/network/tests/test_support.h"
#include "vxrtc/network/PhysicalSocket.h"

namespace vxrtc {
namespace {

using test::ConnectDirect;

enum class RecvResult { kFrame, kFailed, kNothing };

// Polls until a complete frame arrives, the socket fails, or 20 s pass.
RecvResult RecvFrame(PhysicalSocket* socket, std::vector<uint8_t>* frame) {
    frame->assign(PhysicalSocket::kRecvBufferSize, 0);
    for (int i = 0; i < 200; ++i) {
        uint32_t len = static_cast<uint32_t>(frame->size());
        bool timed_out = false;
        if (!socket->RecvPacket(frame->data(), len, 100, timed_out)) return RecvResult::kFailed;
        if (timed_out) continue;
        if (len > 0) {
            frame->resize(len);
            return RecvResult::kFrame;
        }
    }
    return RecvResult::kNothing;
}

bool IsCloseOnExec(int fd) { return (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

// A line whose far end (`*peer`) reads nothing until told: a small send
// buffer and a 100 ms send time-out, so a large frame soon stalls.
void OpenStallingLine(PhysicalSocket* socket, int* peer) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    ASSERT_TRUE(socket->CreateWithSocket(fds[0]));
    ASSERT_TRUE(socket->SetSocketSendBufferSize(4096));
    ASSERT_TRUE(socket->SetSocketSendTimeout(100));
    *peer = fds[1];
}

// Reads what the far end got until the line ends; the byte count.
size_t DrainUntilClosed(int peer) {
    std::vector<uint8_t> sink(1 << 20);
    ssize_t n;
    size_t got = 0;
    while ((n = read(peer, sink.data(), sink.size())) > 0) got += static_cast<size_t>(n);
    EXPECT_EQ(n, 0);
    close(peer);
    return got;
}

std::vector<uint8_t> Pattern(size_t n, int seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + static_cast<int>(i));
    return v;
}

class FramingTest : public ::testing::Test {
protected:
    void Start(const std::string& scenario) {
        peer_ = std::make_unique<test::RelayPeer>(std::vector<std::string>{"--mode", "frames", "--scenario", scenario});
        ASSERT_NE(peer_->port(), 0);
        ASSERT_TRUE(ConnectDirect(&socket_, peer_->port()));
    }
    std::unique_ptr<test::RelayPeer> peer_;
    PhysicalSocket socket_;
};

TEST_F(FramingTest, TwoFramesInOneWriteAndTooSmallCallerBuffer) {
    Start("two_frames_one_write");
    // Wait until both frames sit in the socket, then read with a buffer too small.
    std::vector<uint8_t> small(5);
    uint32_t len = 0;
    bool timed_out = true;
    for (int i = 0; i < 100 && (timed_out || len == 0); ++i) {
        len = static_cast<uint32_t>(small.size());
        if (!socket_.RecvPacket(small.data(), len, 100, timed_out)) break;
    }
    EXPECT_FALSE(timed_out);
    // The first call fails with the frame kept for a larger buffer.
    len = static_cast<uint32_t>(small.size());
    EXPECT_FALSE(socket_.RecvPacket(small.data(), len, 0, timed_out));
    std::vector<uint8_t> buf(100);
    len = static_cast<uint32_t>(buf.size());
    ASSERT_TRUE(socket_.RecvPacket(buf.data(), len, 0, timed_out));
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + len), Pattern(10, 1));
    // The second frame is delivered from the buffer, with no wait at all.
    len = static_cast<uint32_t>(buf.size());
    ASSERT_TRUE(socket_.RecvPacket(buf.data(), len, 0, timed_out));
    EXPECT_FALSE(timed_out);
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + len), Pattern(20, 2));
}

TEST_F(FramingTest, OneFrameInOneByteWrites) {
    Start("one_byte_writes");
    // The peer writes its next byte only when asked, so every call before
    // the last sees exactly one more byte of the 7-byte frame.
    std::vector<uint8_t> frame(64);
    uint32_t len = 0;
    int partial = 0;
    for (int i = 0; i < 2000 && len == 0; ++i) {
        len = static_cast<uint32_t>(frame.size());
        bool timed_out = false;
        ASSERT_TRUE(socket_.RecvPacket(frame.data(), len, 100, timed_out));
        if (timed_out) {
            len = 0;
        } else if (len == 0) {
            ++partial;
            const uint8_t next = 0;
            ASSERT_TRUE(socket_.SendPacket(&next, 1, 1000, timed_out));
        }
    }
    frame.resize(len);
    EXPECT_EQ(frame, Pattern(5, 3));
    EXPECT_EQ(partial, 6);
}

TEST_F(FramingTest, LargestFrameIsDelivered) {
    Start("largest");
    std::vector<uint8_t> frame;
    ASSERT_EQ(RecvFrame(&socket_, &frame), RecvResult::kFrame);
    EXPECT_EQ(frame, Pattern(65534, 4));
}

TEST_F(FramingTest, FrameAboveWarningSizeIsDelivered) {
    Start("above_warning");
    test::CapturingSink log;
    std::vector<uint8_t> frame;
    ASSERT_EQ(RecvFrame(&socket_, &frame), RecvResult::kFrame);
    EXPECT_EQ(frame, Pattern(2049, 6));
    EXPECT_NE(log.text().find("the packet size is too big, pkt_len = 2049"), std::string::npos);
}

TEST_F(FramingTest, LengthThatNeverFitsFailsOnceTheBufferIsFull) {
    Start("oversize_length");
    test::CapturingSink log;
    std::vector<uint8_t> frame;
    EXPECT_EQ(RecvFrame(&socket_, &frame), RecvResult::kFailed);
    EXPECT_NE(log.text().find("no room for recv, pkt_len = 65535"), std::string::npos) << log.text();
}

TEST_F(FramingTest, ZeroLengthFrameIsConsumed) {
    Start("zero_length");
    std::vector<uint8_t> frame;
    ASSERT_EQ(RecvFrame(&socket_, &frame), RecvResult::kFrame);
    EXPECT_EQ(frame, Pattern(3, 7));
}

TEST_F(FramingTest, PeerCloseIsAFailure) {
    Start("close");
    test::CapturingSink log;
    std::vector<uint8_t> frame;
    EXPECT_EQ(RecvFrame(&socket_, &frame), RecvResult::kFailed);
    EXPECT_NE(log.text().find("EOF from socket"), std::string::npos) << log.text();
}

// A host text that is not a dotted address is refused before anything is
// replaced: the live line stays connected and keeps carrying frames.
TEST_F(FramingTest, NonDottedHostLeavesTheLiveLineAlone) {
    Start("silent");
    test::CapturingSink log;
    EXPECT_FALSE(socket_.tconnect("localhost", peer_->port()));
    EXPECT_NE(log.text().find("not a dotted IPv4 address: localhost"), std::string::npos);
    EXPECT_EQ(socket_.GetState(), PhysicalSocket::kConnected);
    const auto payload = Pattern(8, 1);
    bool timed_out = true;
    ASSERT_TRUE(socket_.SendPacket(payload.data(), 8, 1000, timed_out));
    EXPECT_EQ(peer_->WaitForEvent("frame", 5000)["head"].asString(), test::ToHex(payload.data(), 8));
}

// The figures of GetTcpInfo against what ss(8) reports for the same
// connection, once the line is quiet.
TEST_F(FramingTest, TcpInfoAgreesWithSs) {
    Start("silent");
    const auto payload = Pattern(30000, 5);
    bool timed_out = true;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(socket_.SendPacket(payload.data(), 30000, 1000, timed_out));
        ASSERT_FALSE(timed_out);
        ASSERT_FALSE(peer_->WaitForEvent("frame", 60000).isNull());
    }
    std::string local_ip;
    uint16_t local_port = 0;
    ASSERT_TRUE(socket_.GetLocalAddress(local_ip, local_port));
    // Read ours on both sides of ss, so late acknowledgements cannot put the
    // two readings apart.
    TCP_INFO_DATA info;
    std::string ss;
    for (int attempt = 0; attempt < 5; ++attempt) {
        TCP_INFO_DATA after;
        ASSERT_TRUE(socket_.GetTcpInfo(info));
        ss = test::RunWithInput({"/usr/bin/ss", "-tinH", "state", "established", "src",
                                 "127.0.0.1:" + std::to_string(local_port), "dst",
                                 "127.0.0.1:" + std::to_string(peer_->port())},
                                "");
        ASSERT_TRUE(socket_.GetTcpInfo(after));
        if (after.tcpi_snd_cwnd == info.tcpi_snd_cwnd && after.tcpi_rttcur == info.tcpi_rttcur &&
            after.tcpi_txbytes == info.tcpi_txbytes && after.tcpi_bytes_acked == info.tcpi_bytes_acked) {
            break;
        }
    }
    ASSERT_NE(ss.find("cwnd:"), std::string::npos) << "ss gave: " << ss;
    auto field = [&ss](const std::string& name) -> double {
        std::smatch m;
        if (!std::regex_search(ss, m, std::regex("[ \t]" + name + ":([0-9.]+)"))) return 0;
        return std::stod(m[1]);
    };
    const double mss = field("mss");
    ASSERT_GT(mss, 0);
    EXPECT_EQ(info.tcpi_snd_cwnd, static_cast<uint32_t>(field("cwnd") * mss)) << ss;
    EXPECT_EQ(info.tcpi_txbytes, static_cast<uint64_t>(field("bytes_sent"))) << ss;
    EXPECT_EQ(info.tcpi_txretransmitbytes, static_cast<uint64_t>(field("bytes_retrans"))) << ss;
    EXPECT_EQ(info.tcpi_rttcur, static_cast<uint32_t>(field("rtt"))) << ss;
    EXPECT_EQ(info.tcpi_bytes_acked, static_cast<uint64_t>(field("bytes_acked"))) << ss;
    EXPECT_EQ(info.tcpi_txbytes, 3u * 30002u);
}

TEST_F(FramingTest, SentFramesArriveWholeAndBadSendsAreRefused) {
    Start("silent");
    bool timed_out = true;
    for (size_t size : {size_t{1}, size_t{1000}, size_t{65535}}) {
        const auto payload = Pattern(size, 9);
        ASSERT_TRUE(socket_.SendPacket(payload.data(), static_cast<uint32_t>(size), 1000, timed_out));
        EXPECT_FALSE(timed_out);
        const Json::Value event = peer_->WaitForEvent("frame", 5000);
        EXPECT_EQ(event["length"].asUInt(), size);
        EXPECT_EQ(event["head"].asString(), test::ToHex(payload.data(), std::min<size_t>(16, size)));
    }
    uint8_t byte = 1;
    EXPECT_FALSE(socket_.SendPacket(&byte, 0, 0, timed_out));
    std::vector<uint8_t> too_big(65536, 1);
    EXPECT_FALSE(socket_.SendPacket(too_big.data(), 65536, 0, timed_out));

    TCP_INFO_DATA info;
    ASSERT_TRUE(socket_.GetTcpInfo(info));
    EXPECT_GE(info.tcpi_txbytes, 65535u + 1000u + 1u);
    EXPECT_GT(info.tcpi_snd_cwnd, 0u);
    int pending = -1;
    EXPECT_TRUE(socket_.GetSocketSendBufferFullness(&pending));
    EXPECT_GE(pending, 0);
    std::string ip;
    uint16_t port = 0;
    ASSERT_TRUE(socket_.GetRemoteAddress(ip, port));
    EXPECT_EQ(ip, "127.0.0.1");
    EXPECT_EQ(port, peer_->port());
    SocketAddress remote;
    ASSERT_TRUE(socket_.GetRemoteAddress(remote));
    EXPECT_EQ(remote.ToString(), "127.0.0.1:" + std::to_string(peer_->port()));
}

// A frame that leaves only in part would put the peer's byte stream out of
// step: the send fails and the line is ended. A peer that stops reading
// makes that happen once the send time-out runs out.
TEST(PhysicalSocketTest, ShortSendEndsTheLine) {
    PhysicalSocket socket;
    int peer = -1;
    OpenStallingLine(&socket, &peer);
    std::vector<uint8_t> frame(65535, 7);
    bool timed_out = false;
    bool ok = true;
    for (int i = 0; i < 100 && ok; ++i) ok = socket.SendPacket(frame.data(), 65535, 100, timed_out);
    EXPECT_FALSE(ok);
    EXPECT_NE(socket.GetState(), PhysicalSocket::kConnected);
    // The peer sees the line end after the bytes that did arrive.
    DrainUntilClosed(peer);

    // No TCP statistics on this descriptor: the first query fails and logs,
    // later ones fail at once without another query or line.
    test::CapturingSink log;
    TCP_INFO_DATA info;
    EXPECT_FALSE(socket.GetTcpInfo(info));
    const std::string after_first = log.text();
    EXPECT_NE(after_first.find("GetTcpInfo failed!! eror code -1("), std::string::npos);
    EXPECT_FALSE(socket.GetTcpInfo(info));
    EXPECT_EQ(log.text(), after_first);
}

TEST(PhysicalSocketTest, RefusedConnectIsAFailure) {
    test::RefusingLoopbackPort refusing;
    ASSERT_NE(refusing.port(), 0);
    test::CapturingSink log;
    PhysicalSocket probe;
    // Loopback may refuse at once or only when the connect completes.
    bool ok = probe.Connect("127.0.0.1", refusing.port());
    bool timed_out = false;
    for (int i = 0; i < 20 && ok && probe.GetState() == PhysicalSocket::kConnecting; ++i) {
        ok = probe.CheckConnectionResult(50, timed_out);
    }
    EXPECT_FALSE(ok);
    EXPECT_NE(probe.GetState(), PhysicalSocket::kConnected);
    EXPECT_TRUE(std::regex_search(log.text(), std::regex("(failed in connect|connection failed, socket = [0-9]+), "
                                                         "error = 111\n")))
        << log.text();

    PhysicalSocket not_ip;
    EXPECT_FALSE(not_ip.Connect("localhost", 80));
    uint8_t byte = 0;
    EXPECT_FALSE(not_ip.SendPacket(&byte, 1, 0, timed_out));
    char text[16];
    EXPECT_STREQ(PhysicalSocket::FormatIP(0x0100007Fu, text), "127.0.0.1");
}

// A peer that stops reading while a frame is half sent: after the send
// time-out has run out three times running, the line is given up.
TEST(PhysicalSocketTest, BlockingSendGivesUpOnAStalledPeer) {
    PhysicalSocket socket;
    int peer = -1;
    OpenStallingLine(&socket, &peer);
    test::CapturingSink log;
    std::vector<uint8_t> frame(65535, 3);
    bool would_block = false;
    EXPECT_FALSE(socket.BlockingSendPacket(frame.data(), 65535, would_block));
    EXPECT_FALSE(would_block);
    const std::string lines = log.text();
    EXPECT_NE(lines.find("the send size is not same as sent size = "), std::string::npos) << lines;
    EXPECT_NE(lines.find("peer stopped reading, closing the line"), std::string::npos) << lines;
    EXPECT_NE(socket.GetState(), PhysicalSocket::kConnected);
    // The peer sees the line end after the part that did arrive.
    const size_t got = DrainUntilClosed(peer);
    EXPECT_GT(got, 0u);
    EXPECT_LT(got, 65537u);
}

// Server mode: bound to the any-address, reached through 127.0.0.1; the
// accepted line carries frames both ways. Every descriptor is close-on-exec.
TEST(PhysicalSocketTest, ServerModeAcceptsOnTheAnyAddress) {
    PhysicalSocket server;
    ASSERT_TRUE(server.Bind(0));
    EXPECT_TRUE(IsCloseOnExec(server.GetSocket()));
    sockaddr_in bound{};
    socklen_t bound_len = sizeof(bound);
    ASSERT_EQ(getsockname(server.GetSocket(), reinterpret_cast<sockaddr*>(&bound), &bound_len), 0);
    EXPECT_EQ(bound.sin_addr.s_addr, htonl(INADDR_ANY));
    const uint16_t port = ntohs(bound.sin_port);

    PhysicalSocket accepted;
    bool timed_out = false;
    test::CapturingSink log;
    EXPECT_FALSE(server.Accept(&accepted, 0, timed_out));
    EXPECT_NE(log.text().find("state is not connection"), std::string::npos);
    ASSERT_TRUE(server.Listen(4));
    ASSERT_TRUE(server.Accept(&accepted, 0, timed_out));
    EXPECT_TRUE(timed_out);  // nobody there yet

    PhysicalSocket client;
    ASSERT_TRUE(client.Connect("127.0.0.1", port));
    EXPECT_TRUE(IsCloseOnExec(client.GetSocket()));
    ASSERT_TRUE(server.Accept(&accepted, 5000, timed_out));
    ASSERT_FALSE(timed_out);
    EXPECT_EQ(accepted.GetState(), PhysicalSocket::kConnected);
    EXPECT_TRUE(IsCloseOnExec(accepted.GetSocket()));
    for (int i = 0; i < 100 && client.GetState() != PhysicalSocket::kConnected; ++i) {
        ASSERT_TRUE(client.CheckConnectionResult(50, timed_out));
    }
    ASSERT_EQ(client.GetState(), PhysicalSocket::kConnected);

    const auto hello = Pattern(40, 1);
    const auto reply = Pattern(3000, 2);
    ASSERT_TRUE(client.SendPacket(hello.data(), 40, 1000, timed_out));
    std::vector<uint8_t> frame;
    ASSERT_EQ(RecvFrame(&accepted, &frame), RecvResult::kFrame);
    EXPECT_EQ(frame, hello);
    ASSERT_TRUE(accepted.SendPacket(reply.data(), 3000, 1000, timed_out));
    ASSERT_EQ(RecvFrame(&client, &frame), RecvResult::kFrame);
    EXPECT_EQ(frame, reply);
    std::string ip;
    uint16_t peer_port = 0;
    ASSERT_TRUE(accepted.GetRemoteAddress(ip, peer_port));
    EXPECT_EQ(ip, "127.0.0.1");

    // Frames are refused on the listening socket, and client calls on it.
    EXPECT_FALSE(server.SendPacket(hello.data(), 40, 0, timed_out));
    EXPECT_FALSE(server.GetRemoteAddress(ip, peer_port));
    EXPECT_FALSE(server.CheckConnectionResult(0, timed_out));
    EXPECT_FALSE(client.Listen(1));
    const std::string lines = log.text();
    EXPECT_NE(lines.find("server mode is not support this function"), std::string::npos);
    EXPECT_NE(lines.find("only support for client mode"), std::string::npos);
    EXPECT_NE(lines.find("doesn't support this api on client mode"), std::string::npos);
}

TEST(PhysicalSocketTest, ProxyCredentialsAreTakenOnlyWhenTheyFitAndAreSafe) {
    struct Case {
        std::string user;
        std::string password;
        const char* refusal;  // nullptr: the credentials are taken
    };
    const Case cases[] = {
        {"operator", "secret", nullptr},
        {std::string(50, 'u'), "secret", "user is 50 characters (at most 49), password is 6 characters (at most 29)"},
        {"operator", std::string(30, 'p'), "user is 8 characters (at most 49), password is 30 characters (at most 29)"},
        {"operator", "sec\"ret", "quote, backslash or line break in user or password"},
        {"oper\r\nator", "secret", "quote, backslash or line break in user or password"},
    };
    for (const Case& c : cases) {
        test::CapturingSink log;
        PhysicalSocket socket;
        socket.SetProxyInfo("127.0.0.1", 3128, c.user.c_str(), c.password.c_str());
        const std::string lines = log.text();
        EXPECT_TRUE(socket.HasProxy()) << c.user;
        if (c.refusal) {
            EXPECT_NE(lines.find(std::string("proxy credentials refused: ") + c.refusal), std::string::npos) << lines;
            EXPECT_NE(lines.find("Proxy 127.0.0.1:3128 enabled"), std::string::npos) << lines;
            EXPECT_EQ(lines.find("/****)"), std::string::npos) << lines;
        } else {
            EXPECT_EQ(lines.find("refused"), std::string::npos) << lines;
            EXPECT_NE(lines.find("Proxy 127.0.0.1:3128 enabled (op***/****)"), std::string::npos) << lines;
        }
    }
}

}  // namespace
}  // namespace vxrtc
