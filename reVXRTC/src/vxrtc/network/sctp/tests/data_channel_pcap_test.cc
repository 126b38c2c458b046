#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "vxrtc/network/PhysicalSocket.h"
#include "vxrtc/network/sctp/sctp_packet.h"
#include "vxrtc/network/tests/test_support.h"

namespace vxrtc {
namespace {

// Data-channel packets as the engine writes them, captured by the relay peer
// and dissected by tshark with CRC-32C checking on.
TEST(DataChannelPcapTest, TsharkAcceptsChecksumPpidAndConsecutiveTsns) {
    char dir[] = "/tmp/vx_sctp_pcap_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string pcap = std::string(dir) + "/dc.pcap";
    test::RelayPeer peer({"--mode", "full", "--pcap", pcap});
    ASSERT_NE(peer.port(), 0);
    PhysicalSocket socket;
    ASSERT_TRUE(socket.tconnect("127.0.0.1", peer.port()));
    const uint32_t sizes[] = {8, 13, 1500};
    for (uint32_t i = 0; i < 3; ++i) {
        std::vector<uint8_t> message(sizes[i], static_cast<uint8_t>(0x40 + i));
        vx_utility::RawBuffer packet;
        ASSERT_TRUE(EncodeSctpDataMessage(message.data(), sizes[i], 100 + i, packet));
        packet.EnsureCapacityWithHeadroom(packet.size + 1, false);
        ASSERT_TRUE(Encrypt(packet.data, packet.size, packet.capacity));
        bool timed_out = false;
        ASSERT_TRUE(socket.SendPacket(packet.data, packet.size, 1000, timed_out));
        ASSERT_FALSE(timed_out);
    }
    for (uint32_t i = 0; i < 3; ++i) {
        const Json::Value event = peer.WaitForEvent("dc_message", 5000);
        ASSERT_FALSE(event.isNull());
        EXPECT_EQ(event["tsn"].asUInt(), 100 + i);
    }
    const std::string out = test::RunWithInput(
        {"/usr/bin/tshark", "-r", pcap, "-o", "sctp.checksum:CRC-32C", "-T", "fields", "-e", "sctp.checksum.status",
         "-e", "sctp.data_payload_proto_id", "-e", "sctp.data_tsn_raw", "-e", "sctp.srcport", "-e", "sctp.dstport"},
        "");
    EXPECT_EQ(out, "1\t53\t100\t5000\t5000\n1\t53\t101\t5000\t5000\n1\t53\t102\t5000\t5000\n");
    unlink(pcap.c_str());
    rmdir(dir);
}

}  // namespace
}  // namespace vxrtc
