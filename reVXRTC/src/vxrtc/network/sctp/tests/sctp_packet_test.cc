#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vx_utility/tests/buffer_log_capture.h"
#include "vxrtc/network/sctp/crc32c.h"
#include "vxrtc/network/sctp/sctp_packet.h"
#include "vxrtc/network/sctp/sctp_receiver.h"

namespace vxrtc {
namespace {

using vx_utility::LS_INFO;
using vx_utility::LS_WARNING;
using vx_utility::testing::BufferLogCapture;
using Bytes = std::vector<uint8_t>;

struct CrcVector {
    const char* name;
    Bytes data;
    uint32_t crc;
};

Bytes Filled(size_t n, uint8_t start, int step) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(start + step * static_cast<int>(i));
    return b;
}

// RFC 3720 B.4 and the standard check value.
std::vector<CrcVector> CrcVectors() {
    return {
        {"check value", Bytes{'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0xE3069283},
        {"32 zero bytes", Bytes(32, 0x00), 0x8A9136AA},
        {"32 bytes of ones", Bytes(32, 0xFF), 0x62A8AB43},
        {"incrementing 00..1f", Filled(32, 0x00, 1), 0x46DD794E},
        {"decrementing 1f..00", Filled(32, 0x1F, -1), 0x113FDB5C},
        {"iSCSI read command PDU",
         Bytes{0x01, 0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
               0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x18,
               0x28, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
         0xD9963A56},
    };
}

TEST(Crc32cTest, MatchesStandardVectorsAtEveryAlignment) {
    for (const auto& v : CrcVectors()) {
        SCOPED_TRACE(v.name);
        for (size_t shift = 0; shift < 8; ++shift) {
            alignas(8) uint8_t buffer[64 + 8];
            std::memcpy(buffer + shift, v.data.data(), v.data.size());
            EXPECT_EQ(GenCRC32C(buffer + shift, v.data.size()), v.crc) << "shift " << shift;
        }
    }
}

class RecordingReceiver : public SctpReceiver {
public:
    bool OnSctpData(const uint8_t* data, uint32_t size, int line) override {
        messages.emplace_back(data, data + size);
        lines.push_back(line);
        return true;
    }
    std::vector<Bytes> messages;
    std::vector<int> lines;
};

Bytes Message(uint32_t size) {
    Bytes m(size);
    for (uint32_t i = 0; i < size; ++i) m[i] = static_cast<uint8_t>(i * 7 + 1);
    return m;
}

uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

TEST(SctpPacketTest, EncodesOneUnfragmentedDataChunk) {
    Bytes msg = {0, 0, 0x01, 0x13, 0, 0, 0, 7, 0xAA, 0xBB};
    vx_utility::RawBuffer packet;
    ASSERT_TRUE(EncodeSctpDataMessage(msg.data(), static_cast<uint32_t>(msg.size()), 41, packet));
    ASSERT_EQ(packet.size, 40u);  // 28 + 10 rounded up
    const uint8_t* p = packet.data;
    EXPECT_EQ(Bytes(p, p + 8), (Bytes{0x13, 0x88, 0x13, 0x88, 0x07, 0x00, 0x00, 0x00}));
    EXPECT_EQ(Bytes(p + 12, p + 16), (Bytes{0x00, 0x03, 0x00, 26}));
    EXPECT_EQ(Be32(p + 16), 41u);
    EXPECT_EQ(Be32(p + 20), 0u);
    EXPECT_EQ(Be32(p + 24), 53u);
    EXPECT_EQ(Bytes(p + 28, p + 38), msg);
    EXPECT_EQ(Bytes(p + 38, p + 40), (Bytes{0, 0}));
    // The stored checksum, least significant byte first, is the CRC with the field zeroed.
    Bytes zeroed(p, p + packet.size);
    std::memset(zeroed.data() + 8, 0, 4);
    const uint32_t crc = GenCRC32C(zeroed.data(), zeroed.size());
    EXPECT_EQ(Bytes(p + 8, p + 12), (Bytes{uint8_t(crc), uint8_t(crc >> 8), uint8_t(crc >> 16), uint8_t(crc >> 24)}));
}

struct SizeCase {
    uint32_t message_size;
    bool accepted;
    uint32_t packet_size;
    const char* log;
};

TEST(SctpPacketTest, MessageSizeLimits) {
    const SizeCase cases[] = {
        {1500, true, 1528, nullptr},
        {1501, false, 0, "Warning! EncodeSCTPMsg size exceed limitation 1501"},
        {8, true, 36, nullptr},
        {9, true, 40, nullptr},
        {7, false, 0, "EncodeSCTPMsg size too small 7"},
        {0, false, 0, "EncodeSCTPMsg size too small 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message_size);
        BufferLogCapture logs;
        Bytes msg = Message(c.message_size + 1);
        vx_utility::RawBuffer packet;
        EXPECT_EQ(EncodeSctpDataMessage(msg.data(), c.message_size, 1, packet), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(packet.size, c.packet_size);
        }
        if (c.log) {
            EXPECT_TRUE(logs.Has(c.log, LS_WARNING));
        }
    }
    BufferLogCapture logs;
    vx_utility::RawBuffer packet;
    EXPECT_FALSE(EncodeSctpDataMessage(nullptr, 10, 1, packet));
    EXPECT_TRUE(logs.Has("EncodeSCTPMsg get null data", LS_WARNING));
}

TEST(SctpPacketTest, MarkerCookieAckAndPacketKinds) {
    uint8_t ack[kCookieAckSize];
    BuildCookieAck(ack);
    Bytes expected(17, 0);
    expected[0] = 28;
    expected[13] = 11;
    EXPECT_EQ(Bytes(ack, ack + 17), expected);

    uint8_t buffer[6] = {1, 2, 3, 4, 0, 0};
    uint32_t size = 4;
    ASSERT_TRUE(Encrypt(buffer, size, sizeof buffer));
    EXPECT_EQ(Bytes(buffer, buffer + size), (Bytes{28, 1, 2, 3, 4}));
    ASSERT_TRUE(Decrypt(buffer, size, sizeof buffer));
    EXPECT_EQ(Bytes(buffer, buffer + size), (Bytes{1, 2, 3, 4}));
    BufferLogCapture logs;
    size = 6;
    EXPECT_FALSE(Encrypt(buffer, size, 6));
    EXPECT_TRUE(logs.Has("warning - SSLEncrypt cannot afford 6 vs 6", vx_utility::LS_ERROR));

    Bytes twelve(12, 0x1C), thirteen(13, 0x1C);
    EXPECT_FALSE(IsDTLSPacket(twelve.data(), 12));
    EXPECT_TRUE(IsDTLSPacket(thirteen.data(), 13));
    thirteen[0] = 19;
    EXPECT_FALSE(IsDTLSPacket(thirteen.data(), 13));
    thirteen[0] = 63;
    EXPECT_TRUE(IsDTLSPacket(thirteen.data(), 13));
    thirteen[0] = 64;
    EXPECT_FALSE(IsDTLSPacket(thirteen.data(), 13));
}

// A packet made of the common header and the given chunks.
Bytes Packet(const std::vector<Bytes>& chunks) {
    Bytes p(12, 0);
    for (const auto& c : chunks) {
        p.insert(p.end(), c.begin(), c.end());
        while (p.size() % 4) p.push_back(0);
    }
    return p;
}

Bytes DataChunk(uint8_t flags, uint32_t ppid, const Bytes& user) {
    const uint16_t len = static_cast<uint16_t>(16 + user.size());
    Bytes c = {0, flags, uint8_t(len >> 8), uint8_t(len), 0, 0, 0, 1, 0, 0, 0, 0,
               uint8_t(ppid >> 24), uint8_t(ppid >> 16), uint8_t(ppid >> 8), uint8_t(ppid)};
    c.insert(c.end(), user.begin(), user.end());
    return c;
}

struct DecodeCase {
    const char* name;
    Bytes packet;
    bool result;
    std::vector<Bytes> delivered;
    const char* log;
    vx_utility::LoggingSeverity severity;
};

TEST(SctpPacketTest, DecodesAndRefusesReceivedPackets) {
    const Bytes a = {1, 2, 3, 4, 5, 6, 7, 8}, b = {9, 10, 11};
    Bytes bad_length = Packet({DataChunk(3, 53, a)});
    bad_length[15] = 200;
    Bytes trailing_short = Packet({DataChunk(3, 53, a)});
    trailing_short.insert(trailing_short.end(), {0, 0, 0});
    const DecodeCase cases[] = {
        {"one message", Packet({DataChunk(3, 53, a)}), true, {a}, nullptr, LS_INFO},
        {"two DATA chunks in order", Packet({DataChunk(3, 53, a), DataChunk(3, 53, b)}), true, {a, b}, nullptr,
         LS_INFO},
        {"SACK first is ignored silently", Packet({Bytes{3, 0, 0, 4}}), true, {}, nullptr, LS_INFO},
        {"other first chunk", Packet({Bytes{1, 0, 0, 4}}), false, {}, "SCTP got unexpected chunk, pData[12]: \x01",
         LS_WARNING},
        {"fragment without B and E", Packet({DataChunk(0, 53, a)}), true, {}, "got fragement SCTP data! BE=00",
         LS_WARNING},
        {"first fragment only", Packet({DataChunk(2, 53, a)}), true, {}, "got fragement SCTP data! BE=10",
         LS_WARNING},
        {"last fragment only", Packet({DataChunk(1, 53, a)}), true, {}, "got fragement SCTP data! BE=01", LS_WARNING},
        {"text PPID is logged", Packet({DataChunk(3, 51, Bytes{'h', 'i', '\n'})}), true, {}, "SCTP string hi\\n",
         LS_INFO},
        {"unknown PPID", Packet({DataChunk(3, 99, a)}), true, {}, "unknown SCTP data chunk ppid: 99", LS_WARNING},
        {"chunk length past the end", bad_length, true, {}, "SCTP got unexpected chunk 0length code: 200",
         LS_WARNING},
        {"zero chunk length", Packet({Bytes{0, 3, 0, 0, 0}}), true, {}, "length code: 0", LS_WARNING},
        {"DATA chunk without PPID", Packet({Bytes{0, 3, 0, 8, 0, 0, 0, 1}}), true, {},
         "invalid SCTP data chunk, size = 8", LS_WARNING},
        {"short tail after a chunk", trailing_short, true, {a}, nullptr, LS_INFO},
        {"header only", Bytes(12, 0), false, {}, "DecodeSCTP packet too short, size = 12", LS_WARNING},
        {"non-DATA chunk after DATA is skipped", Packet({DataChunk(3, 53, a), Bytes{0xC3, 0, 0, 8, 1, 2, 3, 4},
                                                         DataChunk(3, 53, b)}),
         true, {a, b}, nullptr, LS_INFO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BufferLogCapture logs;
        RecordingReceiver receiver;
        EXPECT_EQ(DecodeSCTP(c.packet.data(), static_cast<uint32_t>(c.packet.size()), 2, &receiver), c.result);
        EXPECT_EQ(receiver.messages, c.delivered);
        for (int line : receiver.lines) EXPECT_EQ(line, 2);
        if (c.log) {
            EXPECT_TRUE(logs.Has(c.log, c.severity));
        }
    }
    BufferLogCapture logs;
    EXPECT_FALSE(DecodeSCTP(nullptr, 20, 0, nullptr));
    EXPECT_TRUE(logs.Has("DecodeSCTP get null pData", LS_WARNING));
}

TEST(SctpPacketTest, EncodedMessageDecodesBack) {
    const Bytes msg = Message(333);
    vx_utility::RawBuffer packet;
    ASSERT_TRUE(EncodeSctpDataMessage(msg.data(), static_cast<uint32_t>(msg.size()), 7, packet));
    RecordingReceiver receiver;
    ASSERT_TRUE(DecodeSCTP(packet.data, packet.size, 0, &receiver));
    ASSERT_EQ(receiver.messages.size(), 1u);
    EXPECT_EQ(receiver.messages[0], msg);
}

}  // namespace
}  // namespace vxrtc
