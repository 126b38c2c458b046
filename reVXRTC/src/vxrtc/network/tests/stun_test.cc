#include <gtest/gtest.h>

#include <cstring>

#include "vxrtc/network/tests/test_support.h"
#include "vx_utility/byte_buffer.h"
#include "vxrtc/network/Stun.h"

namespace vxrtc {
namespace {

using test::FromHex;
using test::ToHex;

// RFC 5769 test vectors.
const char kRfc5769Request[] =
    "000100582112a442b7e7a701bc34d686fa87dfae802200105354554e20746573"
    "7420636c69656e74002400046e0001ff80290008932ff9b151263b3600060009"
    "6576746a3a68367659202020000800149aeaa70cbfd8cb56781ef2b5b2d3f249"
    "c1b571a280280004e57a3bcf";
const char kRfc5769Ipv4Response[] =
    "0101003c2112a442b7e7a701bc34d686fa87dfae8022000b7465737420766563"
    "746f7220002000080001a147e112a643000800142b91f599fd9e90c38c7489f9"
    "2af9ba53f06be7d780280004c07d4c96";
const char kRfc5769Ipv6Response[] =
    "010100482112a442b7e7a701bc34d686fa87dfae8022000b7465737420766563"
    "746f7220002000140002a1470113a9faa5d3f179bc25f4b5bed2b9d900080014"
    "a382954e4be67bf11784c97c8292c275bfe3ed4180280004c8fb0b4c";
const char kRfc5769Password[] = "VOkJxbRl1RmTxUk/WvJxBt";

bool ReadMessage(const std::vector<uint8_t>& bytes, StunMessage* msg) {
    vx_utility::ByteBufferReader reader(reinterpret_cast<const char*>(bytes.data()),
                                       static_cast<uint32_t>(bytes.size()));
    return msg->Read(&reader) && reader.Length() == 0;
}

std::vector<uint8_t> WriteMessage(const StunMessage& msg) {
    vx_utility::ByteBufferWriter writer;
    EXPECT_TRUE(msg.Write(&writer));
    return std::vector<uint8_t>(writer.Data(), writer.Data() + writer.Length());
}

const char* Chars(const std::vector<uint8_t>& v) { return reinterpret_cast<const char*>(v.data()); }
uint32_t Size(const std::vector<uint8_t>& v) { return static_cast<uint32_t>(v.size()); }

TEST(StunMessageTest, Rfc5769RequestParsesAndVerifies) {
    const auto bytes = FromHex(kRfc5769Request);
    IceMessage msg;
    ASSERT_TRUE(ReadMessage(bytes, &msg));
    EXPECT_EQ(msg.type(), STUN_BINDING_REQUEST);
    EXPECT_EQ(ToHex(msg.transaction_id().data(), 12), "b7e7a701bc34d686fa87dfae");
    EXPECT_EQ(msg.GetByteString(STUN_ATTR_SOFTWARE)->GetString(), "STUN test client");
    EXPECT_EQ(msg.GetByteString(STUN_ATTR_USERNAME)->GetString(), "evtj:h6vY");
    EXPECT_EQ(msg.GetUInt32(STUN_ATTR_PRIORITY)->value(), 0x6e0001ffu);
    EXPECT_EQ(msg.GetUInt64(STUN_ATTR_ICE_CONTROLLED)->value(), 0x932ff9b151263b36ull);
    EXPECT_TRUE(StunMessage::ValidateFingerprint(Chars(bytes), Size(bytes)));
    EXPECT_TRUE(StunMessage::IsStunMessage(bytes.data(), Size(bytes)));
    EXPECT_TRUE(StunMessage::ValidateMessageIntegrity(Chars(bytes), Size(bytes), kRfc5769Password));
    EXPECT_FALSE(StunMessage::ValidateMessageIntegrity(Chars(bytes), Size(bytes), "wrong"));

    // The base message class does not know PRIORITY and skips it.
    StunMessage plain;
    ASSERT_TRUE(ReadMessage(bytes, &plain));
    EXPECT_EQ(plain.GetUInt32(STUN_ATTR_PRIORITY), nullptr);

    // Any single flipped bit breaks the fingerprint.
    auto corrupt = bytes;
    corrupt[30] ^= 0x01;
    EXPECT_FALSE(StunMessage::ValidateFingerprint(Chars(corrupt), Size(corrupt)));
    EXPECT_FALSE(StunMessage::ValidateMessageIntegrity(Chars(corrupt), Size(corrupt), kRfc5769Password));
}

TEST(StunMessageTest, Rfc5769ResponsesGiveMappedAddresses) {
    const std::pair<const char*, const char*> kCases[] = {
        {kRfc5769Ipv4Response, "192.0.2.1:32853"},
        {kRfc5769Ipv6Response, "[2001:db8:1234:5678:11:2233:4455:6677]:32853"},
    };
    for (const auto& [hex, want] : kCases) {
        const auto bytes = FromHex(hex);
        IceMessage msg;
        ASSERT_TRUE(ReadMessage(bytes, &msg)) << want;
        EXPECT_EQ(msg.type(), STUN_BINDING_RESPONSE);
        const StunAddressAttribute* addr = msg.GetAddress(STUN_ATTR_MAPPED_ADDRESS);
        ASSERT_NE(addr, nullptr);
        EXPECT_EQ(addr->GetAddress().ToString(), want);
        EXPECT_EQ(msg.GetByteString(STUN_ATTR_SOFTWARE)->GetString(), "test vector");
        EXPECT_TRUE(StunMessage::ValidateFingerprint(Chars(bytes), Size(bytes)));
        EXPECT_TRUE(StunMessage::ValidateMessageIntegrity(Chars(bytes), Size(bytes), kRfc5769Password));
        // Written back, only the padding differs (the vectors pad with blanks).
        const auto written = WriteMessage(msg);
        ASSERT_EQ(written.size(), bytes.size());
        EXPECT_EQ(std::memcmp(written.data(), bytes.data(), 35), 0);
        EXPECT_EQ(std::memcmp(written.data() + 36, bytes.data() + 36, bytes.size() - 36), 0);
    }
}

TEST(StunMessageTest, BuiltRequestIsAcceptedByAioice) {
    IceMessage msg;
    msg.SetType(STUN_BINDING_REQUEST);
    ASSERT_TRUE(msg.SetTransactionID("abcdefghijkl"));
    msg.AddAttribute(std::make_unique<StunByteStringAttribute>(STUN_ATTR_USERNAME, "rmtU:locU"));
    msg.AddAttribute(std::make_unique<StunUInt32Attribute>(STUN_ATTR_RETRANSMIT_COUNT, 3));
    msg.AddAttribute(std::make_unique<StunUInt64Attribute>(STUN_ATTR_ICE_CONTROLLING, 0x0102030405060708ull));
    msg.AddAttribute(std::make_unique<StunByteStringAttribute>(STUN_ATTR_USE_CANDIDATE));
    msg.AddAttribute(std::make_unique<StunUInt32Attribute>(STUN_ATTR_PRIORITY, 0x50FFFFFF));
    msg.AddAttribute(std::make_unique<StunXorAddressAttribute>(STUN_ATTR_XOR_MAPPED_ADDRESS,
                                                               SocketAddress("192.0.2.1", 5000)));
    msg.AddAttribute(std::make_unique<StunByteStringAttribute>(STUN_ATTR_SOFTWARE, "VXM_44"));
    ASSERT_TRUE(msg.AddMessageIntegrity("the-remote-password-123"));
    ASSERT_TRUE(msg.AddFingerprint());
    const auto bytes = WriteMessage(msg);
    EXPECT_EQ(msg.length() + kStunHeaderSize, bytes.size());

    // XOR-MAPPED-ADDRESS of 192.0.2.1:5000 carries 0x329A and E1 12 A6 43.
    const std::string hex = ToHex(bytes.data(), bytes.size());
    EXPECT_NE(hex.find("00200008" "0001329a" "e112a643"), std::string::npos);

    Json::Value ops(Json::arrayValue);
    for (const char* key : {"the-remote-password-123", "not-the-password"}) {
        Json::Value op;
        op["op"] = "parse";
        op["hex"] = hex;
        op["integrity_key"] = key;
        ops.append(op);
    }
    const Json::Value result = test::StunTool(ops);
    ASSERT_EQ(result.size(), 2u);
    ASSERT_TRUE(result[0]["ok"].asBool()) << result[0]["error"].asString();
    EXPECT_FALSE(result[1]["ok"].asBool());
    EXPECT_EQ(result[0]["transaction_id"].asString(), ToHex("abcdefghijkl", 12));
    EXPECT_EQ(result[0]["retransmit_count"].asInt(), 3);
    std::map<std::string, Json::Value> attrs;
    for (const auto& a : result[0]["attributes"]) attrs[a[0].asString()] = a[1];
    EXPECT_EQ(attrs["USERNAME"].asString(), "rmtU:locU");
    EXPECT_EQ(attrs["ICE-CONTROLLING"].asUInt64(), 0x0102030405060708ull);
    EXPECT_TRUE(attrs.count("USE-CANDIDATE"));
    EXPECT_EQ(attrs["PRIORITY"].asUInt(), 0x50FFFFFFu);
    EXPECT_EQ(attrs["XOR-MAPPED-ADDRESS"][0].asString(), "192.0.2.1");
    EXPECT_EQ(attrs["XOR-MAPPED-ADDRESS"][1].asInt(), 5000);
    EXPECT_EQ(attrs["SOFTWARE"].asString(), "VXM_44");
    EXPECT_TRUE(attrs.count("FINGERPRINT"));
}

TEST(StunMessageTest, AioiceBuiltMessagesVerifyHere) {
    Json::Value ops(Json::arrayValue);
    Json::Value op;
    op["op"] = "build";
    op["class"] = 0x110;
    op["transaction_id"] = "0102030405060708090a0b0c";
    Json::Value attrs(Json::arrayValue);
    Json::Value err(Json::arrayValue);
    err.append("ERROR-CODE");
    Json::Value code(Json::arrayValue);
    code.append(487);
    code.append("Role Conflict");
    err.append(code);
    attrs.append(err);
    Json::Value addr(Json::arrayValue);
    addr.append("XOR-MAPPED-ADDRESS");
    Json::Value v6(Json::arrayValue);
    v6.append("2001:db8::5");
    v6.append(443);
    addr.append(v6);
    attrs.append(addr);
    op["attributes"] = attrs;
    op["integrity_key"] = "pw-of-twenty-two-chars";
    ops.append(op);
    const Json::Value result = test::StunTool(ops);
    ASSERT_EQ(result.size(), 1u);
    const auto bytes = FromHex(result[0]["hex"].asString());
    IceMessage msg;
    ASSERT_TRUE(ReadMessage(bytes, &msg));
    EXPECT_EQ(msg.type(), STUN_BINDING_ERROR_RESPONSE);
    EXPECT_EQ(msg.GetErrorCodeValue(), 487);
    EXPECT_EQ(msg.GetErrorCode()->reason(), "Role Conflict");
    EXPECT_EQ(msg.GetAddress(STUN_ATTR_XOR_MAPPED_ADDRESS)->GetAddress().ToString(), "[2001:db8::5]:443");
    EXPECT_TRUE(StunMessage::ValidateFingerprint(Chars(bytes), Size(bytes)));
    EXPECT_TRUE(StunMessage::ValidateMessageIntegrity(Chars(bytes), Size(bytes), "pw-of-twenty-two-chars"));
}

// Header + one attribute; `length_field` may disagree with the real size.
std::vector<uint8_t> MessageWithAttr(uint16_t type, const std::vector<uint8_t>& value, int length_adjust = 0) {
    std::vector<uint8_t> m = {0x00, 0x01, 0, 0, 0x21, 0x12, 0xa4, 0x42};
    for (int i = 0; i < 12; ++i) m.push_back(static_cast<uint8_t>(i));
    m.push_back(static_cast<uint8_t>(type >> 8));
    m.push_back(static_cast<uint8_t>(type));
    m.push_back(static_cast<uint8_t>(value.size() >> 8));
    m.push_back(static_cast<uint8_t>(value.size()));
    m.insert(m.end(), value.begin(), value.end());
    while (m.size() % 4) m.push_back(0);
    const size_t len = m.size() - 20 + static_cast<size_t>(length_adjust);
    m[2] = static_cast<uint8_t>(len >> 8);
    m[3] = static_cast<uint8_t>(len);
    return m;
}

TEST(StunMessageTest, ReadRejectsMalformedInput) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool ok;
    };
    const std::vector<uint8_t> four = {0, 0, 0, 1};
    const std::vector<uint8_t> eight = {0, 0, 0, 1, 0, 0, 0, 2};
    std::vector<uint8_t> top_bit = MessageWithAttr(STUN_ATTR_PRIORITY, four);
    top_bit[0] |= 0x80;
    std::vector<uint8_t> short_padding = MessageWithAttr(0x7777, {1, 2, 3, 4, 5});
    short_padding.resize(short_padding.size() - 3);
    short_padding[3] -= 3;
    const Case kCases[] = {
        {"well formed", MessageWithAttr(STUN_ATTR_PRIORITY, four), true},
        {"top bit of type", top_bit, false},
        {"length one more", MessageWithAttr(STUN_ATTR_PRIORITY, four, 1), false},
        {"length one less", MessageWithAttr(STUN_ATTR_PRIORITY, four, -1), false},
        {"uint32 declared 8", MessageWithAttr(STUN_ATTR_PRIORITY, eight), false},
        {"uint64 declared 4", MessageWithAttr(STUN_ATTR_ICE_CONTROLLING, four), false},
        {"ipv4 address declared 20", MessageWithAttr(STUN_ATTR_MAPPED_ADDRESS, std::vector<uint8_t>(20, 0)), false},
        {"address bad family", MessageWithAttr(STUN_ATTR_MAPPED_ADDRESS, {0, 3, 0, 1, 1, 2, 3, 4}), false},
        {"error code too short", MessageWithAttr(STUN_ATTR_ERROR_CODE, {0, 0, 4}), false},
        {"odd list", MessageWithAttr(STUN_ATTR_UNKNOWN_ATTRIBUTES, {0, 1, 0}), false},
        {"unknown odd attribute skipped", MessageWithAttr(0x7777, {1, 2, 3, 4, 5}), true},
        {"unknown attribute without padding", short_padding, false},
        {"truncated header", std::vector<uint8_t>(19, 0), false},
    };
    for (const auto& c : kCases) {
        IceMessage msg;
        EXPECT_EQ(ReadMessage(c.bytes, &msg), c.ok) << c.name;
    }
}

TEST(StunMessageTest, ReadIgnoresAttributesAfterMessageIntegrityButFingerprint) {
    IceMessage built;
    built.SetType(STUN_BINDING_REQUEST);
    built.SetTransactionID("abcdefghijkl");
    built.AddAttribute(std::make_unique<StunUInt32Attribute>(STUN_ATTR_PRIORITY, 1));
    ASSERT_TRUE(built.AddMessageIntegrity("pw-of-twenty-two-chars"));
    built.AddAttribute(std::make_unique<StunUInt32Attribute>(STUN_ATTR_RETRANSMIT_COUNT, 5));
    built.AddAttribute(std::make_unique<StunUInt64Attribute>(STUN_ATTR_ICE_CONTROLLING, 7));
    built.AddAttribute(std::make_unique<StunUInt32Attribute>(STUN_ATTR_PRIORITY, 2));
    ASSERT_TRUE(built.AddFingerprint());
    const auto bytes = WriteMessage(built);
    IceMessage msg;
    ASSERT_TRUE(ReadMessage(bytes, &msg));
    EXPECT_EQ(msg.GetUInt32(STUN_ATTR_PRIORITY)->value(), 1u);
    EXPECT_NE(msg.GetByteString(STUN_ATTR_MESSAGE_INTEGRITY), nullptr);
    EXPECT_EQ(msg.GetUInt32(STUN_ATTR_RETRANSMIT_COUNT), nullptr);
    EXPECT_EQ(msg.GetUInt64(STUN_ATTR_ICE_CONTROLLING), nullptr);
    EXPECT_NE(msg.GetUInt32(STUN_ATTR_FINGERPRINT), nullptr);
    // The message is still whole: integrity over what precedes it holds.
    EXPECT_TRUE(StunMessage::ValidateMessageIntegrity(Chars(bytes), Size(bytes), "pw-of-twenty-two-chars"));
    EXPECT_TRUE(StunMessage::ValidateFingerprint(Chars(bytes), Size(bytes)));
}

// A signed message is written as signed; a change after signing is written
// too (and then, naturally, no longer verifies).
TEST(StunMessageTest, ChangesAfterSigningAreWritten) {
    IceMessage msg;
    msg.SetType(STUN_BINDING_REQUEST);
    msg.SetTransactionID("abcdefghijkl");
    msg.AddAttribute(std::make_unique<StunByteStringAttribute>(STUN_ATTR_USERNAME, "rmtU:locU"));
    ASSERT_TRUE(msg.AddMessageIntegrity("pw-of-twenty-two-chars"));
    ASSERT_TRUE(msg.AddFingerprint());
    const auto signed_bytes = WriteMessage(msg);
    EXPECT_TRUE(StunMessage::ValidateMessageIntegrity(Chars(signed_bytes), Size(signed_bytes), "pw-of-twenty-two-chars"));
    EXPECT_TRUE(StunMessage::IsStunMessage(signed_bytes.data(), Size(signed_bytes)));
    std::string serialized;
    ASSERT_TRUE(msg.SerializeTo(&serialized));
    EXPECT_EQ(std::vector<uint8_t>(serialized.begin(), serialized.end()), signed_bytes);

    ASSERT_TRUE(msg.SetTransactionID("ABCDEFGHIJKL"));
    const auto renamed = WriteMessage(msg);
    ASSERT_EQ(renamed.size(), signed_bytes.size());
    EXPECT_EQ(std::string(Chars(renamed) + 8, 12), "ABCDEFGHIJKL");
    EXPECT_FALSE(StunMessage::IsStunMessage(renamed.data(), Size(renamed)));

    msg.AddAttribute(std::make_unique<StunByteStringAttribute>(STUN_ATTR_SOFTWARE, "late"));
    const auto grown = WriteMessage(msg);
    EXPECT_EQ(grown.size(), signed_bytes.size() + 8);
    IceMessage back;
    ASSERT_TRUE(ReadMessage(grown, &back));
}

TEST(StunMessageTest, LegacyIdsErrorCodesAndAccessors) {
    StunMessage fresh;
    fresh.SetType(STUN_BINDING_REQUEST);
    const auto legacy = WriteMessage(fresh);
    ASSERT_EQ(legacy.size(), 20u);
    EXPECT_EQ(std::string(Chars(legacy) + 4, 16), EMPTY_TRANSACTION_ID);
    StunMessage back;
    ASSERT_TRUE(ReadMessage(legacy, &back));
    EXPECT_TRUE(back.IsLegacy());
    EXPECT_EQ(WriteMessage(back), legacy);
    EXPECT_FALSE(back.SetTransactionID("short"));
    EXPECT_TRUE(back.IsLegacy());

    // Legacy messages never pass the fingerprint test.
    StunMessage legacy_fp;
    legacy_fp.AddFingerprint();
    const auto legacy_fp_bytes = WriteMessage(legacy_fp);
    EXPECT_FALSE(StunMessage::IsStunMessage(legacy_fp_bytes.data(), Size(legacy_fp_bytes)));

    IceMessage err;
    ASSERT_TRUE(ReadMessage(MessageWithAttr(STUN_ATTR_ERROR_CODE, {0, 0, 4, 1}), &err));
    EXPECT_EQ(err.GetErrorCodeValue(), 401);
    IceMessage none;
    EXPECT_EQ(none.GetErrorCodeValue(), 600);

    IceMessage both;
    both.SetTransactionID("123456789012");
    both.AddAttribute(std::make_unique<StunXorAddressAttribute>(STUN_ATTR_XOR_MAPPED_ADDRESS,
                                                                SocketAddress("10.0.0.2", 2)));
    EXPECT_EQ(both.GetAddress(STUN_ATTR_MAPPED_ADDRESS)->GetAddress().ToString(), "10.0.0.2:2");
    both.AddAttribute(std::make_unique<StunAddressAttribute>(STUN_ATTR_MAPPED_ADDRESS, SocketAddress("10.0.0.1", 1)));
    EXPECT_EQ(both.GetAddress(STUN_ATTR_MAPPED_ADDRESS)->GetAddress().ToString(), "10.0.0.1:1");

    // IPv6 XOR address under a legacy id cannot be written.
    IceMessage legacy6;
    legacy6.AddAttribute(
        std::make_unique<StunXorAddressAttribute>(STUN_ATTR_XOR_MAPPED_ADDRESS, SocketAddress("::1", 1)));
    vx_utility::ByteBufferWriter w;
    EXPECT_FALSE(legacy6.Write(&w));

    // A 28-byte message with only a valid fingerprint is recognised, but
    // never validates integrity.
    IceMessage tiny;
    tiny.SetType(STUN_BINDING_INDICATION);
    tiny.SetTransactionID("123456789012");
    tiny.AddFingerprint();
    const auto tiny_bytes = WriteMessage(tiny);
    ASSERT_EQ(tiny_bytes.size(), 28u);
    EXPECT_TRUE(StunMessage::IsStunMessage(tiny_bytes.data(), 28));
    EXPECT_FALSE(StunMessage::ValidateMessageIntegrity(Chars(tiny_bytes), 28, "pw"));

    std::string hash;
    ASSERT_TRUE(ComputeStunCredentialHash("user", "realm", "pass", &hash));
    EXPECT_EQ(ToHex(hash.data(), hash.size()), "8493fbc53ba582fb4c044c456bdc40eb");
}

}  // namespace
}  // namespace vxrtc
