#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "vxrtc/network/tests/socket_test_helpers.h"
#include "vxrtc/network/tests/test_support.h"
#include "vxrtc/network/PhysicalSocket.h"
#include "vxrtc/network/stun_port.h"

namespace vxrtc {
namespace {

// Two threads send on one line at once: every frame must arrive whole and
// unmixed, which only holds when sends on a line are serialised.
TEST(PhysicalSocketConcurrencyTest, FramesFromTwoThreadsNeverInterleave) {
    test::RelayPeer peer({"--mode", "frames", "--scenario", "silent"});
    ASSERT_NE(peer.port(), 0);
    PhysicalSocket socket;
    ASSERT_TRUE(test::ConnectDirect(&socket, peer.port()));
    constexpr int kFramesPerThread = 100;
    auto sender = [&socket](uint8_t fill) {
        for (int i = 0; i < kFramesPerThread; ++i) {
            std::vector<uint8_t> frame(static_cast<size_t>(1 + (i * 397) % 6000), fill);
            bool timed_out = false;
            do {
                ASSERT_TRUE(socket.SendPacket(frame.data(), static_cast<uint32_t>(frame.size()), 100, timed_out));
            } while (timed_out);
        }
    };
    std::thread a(sender, 0xAA);
    std::thread b(sender, 0x55);
    a.join();
    b.join();
    int whole = 0;
    for (int i = 0; i < 2 * kFramesPerThread; ++i) {
        const Json::Value event = peer.WaitForEvent("frame", 5000);
        ASSERT_FALSE(event.isNull()) << "frame " << i;
        if (event["uniform"].asBool()) ++whole;
    }
    EXPECT_EQ(whole, 2 * kFramesPerThread);
}

// A loopback listener owned by the test, for lines whose far end it drives.
class Listener {
public:
    Listener() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        // A small fixed receive buffer for accepted lines: a line whose peer
        // does not read fills up and stays full.
        const int rcvbuf = 4096;
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof(rcvbuf));
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 && listen(fd_, 4) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
            port_ = ntohs(addr.sin_port);
        }
    }
    ~Listener() { close(fd_); }
    uint16_t port() const { return port_; }
    int Accept() { return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }

private:
    int fd_;
    uint16_t port_ = 0;
};

// The system call a thread is blocked in, from /proc (-1 when running). The
// file stays open, so watching opens no descriptor that could take a number
// the test expects to be reused.
class SyscallWatch {
public:
    explicit SyscallWatch(pid_t tid)
        : fd_(open(("/proc/self/task/" + std::to_string(tid) + "/syscall").c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~SyscallWatch() { close(fd_); }
    long Blocked() const {
        char text[32] = {0};
        if (pread(fd_, text, sizeof(text) - 1, 0) <= 0 || text[0] < '0' || text[0] > '9') return -1;
        return std::strtol(text, nullptr, 10);
    }

private:
    int fd_;
};

// A send waits on a full line while another thread closes the socket and
// connects it anew; the new descriptor gets the old number. The waiting
// frame must go out on the line it was sent on (or not at all), never on
// the new one.
TEST(PhysicalSocketConcurrencyTest, CloseWaitsForASendInProgress) {
    Listener first;
    Listener second;
    ASSERT_NE(first.port(), 0);
    ASSERT_NE(second.port(), 0);
    PhysicalSocket socket;
    ASSERT_TRUE(test::ConnectDirect(&socket, first.port()));
    const int first_peer = first.Accept();
    ASSERT_GE(first_peer, 0);
    const int old_fd = socket.GetSocket();
    ASSERT_TRUE(socket.SetSocketSendBufferSize(4096));
    // Frames small enough never to block in send once the wait says writable.
    const std::vector<uint8_t> filler(256, 0);
    bool timed_out = false;
    do {
        ASSERT_TRUE(socket.SendPacket(filler.data(), static_cast<uint32_t>(filler.size()), 0, timed_out));
    } while (!timed_out);

    // The sender keeps sending small frames until one has to wait; the
    // frame that waits is the last it sends.
    std::atomic<pid_t> sender_tid{0};
    std::atomic<bool> stop{false};
    std::thread sender([&] {
        sender_tid = static_cast<pid_t>(syscall(SYS_gettid));
        const uint8_t frame[] = {'F', 'R', 'O', 'M', '-', 'A'};
        bool waited = false;
        while (!stop && socket.SendPacket(frame, sizeof(frame), 20000, waited)) {
        }
    });
    while (sender_tid == 0) std::this_thread::yield();
    const SyscallWatch sender_watch(sender_tid);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (sender_watch.Blocked() != SYS_poll && sender_watch.Blocked() != SYS_ppoll) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the send never waited";
            stop = true;
            close(first_peer);  // ends a send still in progress
            sender.join();
            return;
        }
        std::this_thread::yield();
    }
    stop = true;

    // The first line's peer starts reading once the closing thread has either
    // come back from Close or is held up waiting for the send.
    const SyscallWatch main_watch(static_cast<pid_t>(syscall(SYS_gettid)));
    std::atomic<bool> reconnected{false};
    std::thread drainer([&] {
        while (!reconnected && main_watch.Blocked() != SYS_futex &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        std::vector<uint8_t> sink(1 << 16);
        pollfd pfd{first_peer, POLLIN, 0};
        while (poll(&pfd, 1, 500) > 0 && read(first_peer, sink.data(), sink.size()) > 0) {
        }
    });
    socket.Close();
    ASSERT_TRUE(test::ConnectDirect(&socket, second.port()));
    // Usually the old number comes back, which is what would let a stray
    // send reach the new line; a sanitizer runtime may hold it meanwhile.
    if (socket.GetSocket() != old_fd) std::cout << "descriptor number not reused this time\n";
    const int second_peer = second.Accept();
    ASSERT_GE(second_peer, 0);
    reconnected = true;
    sender.join();
    drainer.join();

    pollfd pfd{second_peer, POLLIN, 0};
    EXPECT_EQ(poll(&pfd, 1, 200), 0) << "the waiting frame went out on the new line";
    close(second_peer);
    close(first_peer);
}

// The sending path sends media on a ready line while the line's own thread
// receives and changes the line's status.
TEST(StunPortConcurrencyTest, MediaSendsWhileTheLineThreadChangesStatus) {
    test::RelayPeer peer({"--mode", "relay", "--requests", "0"});
    ASSERT_NE(peer.port(), 0);
    StunPort port;
    ASSERT_TRUE(port.Initialize("127.0.0.1", peer.port(), "engU", "engine-password-0123456789", "rlyU",
                                "relay-password-0123456789", nullptr, nullptr, nullptr, 0));
    bool available = false;
    for (int i = 0; i < 500 && !available; ++i) ASSERT_TRUE(port.CheckConnectivity(available));
    ASSERT_TRUE(available);

    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::thread sender([&] {
        const std::vector<uint8_t> media = {0x80, 100, 0, 1, 2, 3, 4, 5};
        while (!stop) {
            bool timed_out = false;
            if (port.SendPacket(media.data(), static_cast<uint32_t>(media.size()), 10, timed_out) && !timed_out) {
                ++sent;
            }
        }
    });
    std::vector<uint8_t> buf(8192);
    for (int i = 0; i < 100; ++i) {
        port.ChangePortStatus(i % 2 ? STUN_PORT_READY : STUN_PORT_WAIT_RECONNECT_ACK);
        ASSERT_TRUE(port.CheckConnectivity(available));
        uint32_t len = static_cast<uint32_t>(buf.size());
        bool timed_out = false;
        port.RecvPacket(buf.data(), len, 10, timed_out);
    }
    stop = true;
    sender.join();
    EXPECT_GT(sent.load(), 0);
    EXPECT_EQ(port.GetStatus(), STUN_PORT_READY);
}

}  // namespace
}  // namespace vxrtc
