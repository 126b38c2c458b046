#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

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
    ASSERT_TRUE(socket.Connect("127.0.0.1", peer.port()));
    for (int i = 0; i < 100 && socket.GetState() != PhysicalSocket::kConnected; ++i) {
        bool timed_out = false;
        ASSERT_TRUE(socket.CheckConnectionResult(50, timed_out));
    }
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
