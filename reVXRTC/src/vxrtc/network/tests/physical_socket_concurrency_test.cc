#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "test_support.h"
#include "vxrtc/network/PhysicalSocket.h"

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

}  // namespace
}  // namespace vxrtc
