#include <gtest/gtest.h>

#include <map>

#include "vxrtc/network/tests/test_support.h"
#include "vx_utility/byte_buffer.h"
#include "vx_utility/raw_buffer.h"
#include "vxrtc/network/StunHandler.h"

namespace vxrtc {
namespace {

using test::FromHex;
using test::ToHex;

const char kLocalUser[] = "locU";
const char kLocalPwd[] = "local-password-abcdefghij";
const char kRemoteUser[] = "rmtU";
const char kRemotePwd[] = "remote-password-abcdefghij";
const SocketAddress kPeer("127.0.0.1", 40000);

Json::Value Attr(const std::string& name, const Json::Value& value) {
    Json::Value a(Json::arrayValue);
    a.append(name);
    a.append(value);
    return a;
}

Json::Value BuildOp(int msg_class, const Json::Value& attrs, const char* key, const std::string& tid_hex = "") {
    Json::Value op;
    op["op"] = "build";
    op["class"] = msg_class;
    op["attributes"] = attrs;
    if (key) op["integrity_key"] = key;
    if (!tid_hex.empty()) op["transaction_id"] = tid_hex;
    return op;
}

Json::Value ParseOp(const std::vector<uint8_t>& bytes, const char* key) {
    Json::Value op;
    op["op"] = "parse";
    op["hex"] = ToHex(bytes.data(), bytes.size());
    if (key) op["integrity_key"] = key;
    return op;
}

std::unique_ptr<StunHandler> NewHandler() {
    auto handler = std::make_unique<StunHandler>();
    handler->Finalize();
    EXPECT_TRUE(handler->Initialize(kLocalUser, kLocalPwd, kRemoteUser, kRemotePwd, nullptr));
    return handler;
}

std::vector<uint8_t> TakeOutput(StunHandler* handler) {
    vx_utility::RawBuffer buf;
    if (!handler->GetOutputBuffer(buf)) return {};
    return std::vector<uint8_t>(buf.data, buf.data + buf.size);
}

// Requests built by aioice, answered by the handler, answers checked by aioice.
TEST(StunHandlerTest, AnswersAioiceRequestsByTable) {
    const std::string good_user = std::string(kLocalUser) + ":" + kRemoteUser;
    const std::string swapped_user = std::string(kRemoteUser) + ":" + kLocalUser;
    struct Case {
        const char* name;
        Json::Value attrs;
        const char* key;
        int want_class;
        int want_error;
        bool want_integrity;
        bool controlling_after;
    };
    Json::Value controlled(Json::arrayValue);
    controlled.append(Attr("USERNAME", good_user));
    controlled.append(Attr("PRIORITY", 1));
    controlled.append(Attr("ICE-CONTROLLED", Json::UInt64(5)));
    Json::Value swapped(Json::arrayValue);
    swapped.append(Attr("USERNAME", swapped_user));
    swapped.append(Attr("ICE-CONTROLLED", Json::UInt64(5)));
    Json::Value low_controlling(Json::arrayValue);
    low_controlling.append(Attr("USERNAME", good_user));
    low_controlling.append(Attr("ICE-CONTROLLING", Json::UInt64(0)));
    Json::Value high_controlling(Json::arrayValue);
    high_controlling.append(Attr("USERNAME", good_user));
    high_controlling.append(Attr("ICE-CONTROLLING", Json::UInt64(0xFFFFFFFFFFFFFFFFull)));
    Json::Value no_username(Json::arrayValue);
    no_username.append(Attr("PRIORITY", 1));

    const Case kCases[] = {
        {"valid request", controlled, kLocalPwd, 0x100, 0, true, true},
        {"no integrity", controlled, nullptr, 0x110, 400, false, true},
        {"no username", no_username, kLocalPwd, 0x110, 400, false, true},
        {"wrong key", controlled, "some-other-password-123", 0x110, 401, false, true},
        {"swapped username", swapped, kLocalPwd, 0x110, 401, false, true},
        {"controlling, smaller tie-breaker", low_controlling, kLocalPwd, 0x110, 487, true, true},
        {"controlling, larger tie-breaker", high_controlling, kLocalPwd, 0x100, 0, true, false},
    };
    Json::Value build(Json::arrayValue);
    for (const auto& c : kCases) build.append(BuildOp(0, c.attrs, c.key));
    const Json::Value built = test::StunTool(build);
    ASSERT_EQ(built.size(), std::size(kCases));

    Json::Value parse(Json::arrayValue);
    std::vector<std::string> request_ids;
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const auto request = FromHex(built[static_cast<int>(i)]["hex"].asString());
        request_ids.push_back(ToHex(request.data() + 8, 12));
        auto handler = NewHandler();
        EXPECT_TRUE(handler->ProcessPacket(request.data(), static_cast<uint32_t>(request.size()), kPeer))
            << kCases[i].name;
        EXPECT_EQ(handler->is_ice_controlling(), kCases[i].controlling_after) << kCases[i].name;
        parse.append(ParseOp(TakeOutput(handler.get()), kLocalPwd));
        parse.append(ParseOp(TakeOutput(handler.get()), nullptr));  // empty: nothing left
    }
    const Json::Value parsed = test::StunTool(parse);
    ASSERT_EQ(parsed.size(), 2 * std::size(kCases));
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const Case& c = kCases[i];
        const Json::Value& r = parsed[static_cast<int>(2 * i)];
        ASSERT_TRUE(r["ok"].asBool()) << c.name << ": " << r["error"].asString();
        EXPECT_EQ(r["class"].asInt(), c.want_class) << c.name;
        EXPECT_EQ(r["transaction_id"].asString(), request_ids[i]) << c.name;
        std::map<std::string, Json::Value> attrs;
        for (const auto& a : r["attributes"]) attrs[a[0].asString()] = a[1];
        EXPECT_EQ(attrs.count("MESSAGE-INTEGRITY") == 1, c.want_integrity) << c.name;
        EXPECT_EQ(attrs.count("FINGERPRINT"), 1u) << c.name;
        if (c.want_error) {
            EXPECT_EQ(attrs["ERROR-CODE"][0].asInt(), c.want_error) << c.name;
        } else {
            EXPECT_EQ(attrs["XOR-MAPPED-ADDRESS"][0].asString(), "127.0.0.1") << c.name;
            EXPECT_EQ(attrs["XOR-MAPPED-ADDRESS"][1].asInt(), 40000) << c.name;
        }
        EXPECT_FALSE(parsed[static_cast<int>(2 * i + 1)]["ok"].asBool()) << c.name;
    }
}

TEST(StunHandlerTest, BindingRequestIsAcceptedByAioiceAndEchoesRetransmitCount) {
    auto handler = NewHandler();
    ASSERT_TRUE(handler->SendBindingRequest(7));
    const auto request = TakeOutput(handler.get());
    Json::Value ops(Json::arrayValue);
    ops.append(ParseOp(request, kRemotePwd));
    ops.append(ParseOp(request, kLocalPwd));
    const Json::Value r = test::StunTool(ops);
    ASSERT_TRUE(r[0]["ok"].asBool()) << r[0]["error"].asString();
    EXPECT_FALSE(r[1]["ok"].asBool());
    EXPECT_EQ(r[0]["retransmit_count"].asInt(), 7);
    std::vector<std::string> names;
    for (const auto& a : r[0]["attributes"]) names.push_back(a[0].asString());
    const std::vector<std::string> want = {"USERNAME", "ICE-CONTROLLING", "USE-CANDIDATE", "PRIORITY",
                                           "SOFTWARE", "MESSAGE-INTEGRITY", "FINGERPRINT"};
    EXPECT_EQ(names, want);
    EXPECT_EQ(r[0]["attributes"][0][1].asString(), std::string(kRemoteUser) + ":" + kLocalUser);
    EXPECT_EQ(r[0]["attributes"][3][1].asUInt(), 0x50FFFFFFu);
    EXPECT_EQ(r[0]["attributes"][4][1].asString(), "VXM_44");
    EXPECT_EQ(r[0]["transaction_id"].asString(), ToHex(handler->transaction_id().data(), 12));

    // A request from the peer with RETRANSMIT-COUNT gets it echoed first.
    IceMessage ping;
    ping.SetType(STUN_BINDING_REQUEST);
    ping.SetTransactionID("pingpingping");
    ping.AddAttribute(std::make_unique<StunByteStringAttribute>(STUN_ATTR_USERNAME, std::string(kLocalUser) + ":" +
                                                                                        kRemoteUser));
    ping.AddAttribute(std::make_unique<StunUInt32Attribute>(STUN_ATTR_RETRANSMIT_COUNT, 9));
    ping.AddMessageIntegrity(kLocalPwd);
    ping.AddFingerprint();
    vx_utility::ByteBufferWriter w;
    ASSERT_TRUE(ping.Write(&w));
    ASSERT_TRUE(handler->ProcessPacket(reinterpret_cast<const uint8_t*>(w.Data()), w.Length(), kPeer));
    ops = Json::Value(Json::arrayValue);
    ops.append(ParseOp(TakeOutput(handler.get()), kLocalPwd));
    const Json::Value echo = test::StunTool(ops);
    ASSERT_TRUE(echo[0]["ok"].asBool());
    EXPECT_EQ(echo[0]["retransmit_count"].asInt(), 9);
}

TEST(StunHandlerTest, ResponsesCompleteOnlyTheirOwnTransaction) {
    auto handler = NewHandler();
    ASSERT_TRUE(handler->SendBindingRequest(0));
    TakeOutput(handler.get());
    const std::string tid = ToHex(handler->transaction_id().data(), 12);
    std::string other = tid;
    other[0] = other[0] == '0' ? '1' : '0';
    Json::Value role(Json::arrayValue);
    Json::Value code(Json::arrayValue);
    code.append(487);
    code.append("Role Conflict");
    role.append(Attr("ERROR-CODE", code));
    Json::Value ops(Json::arrayValue);
    ops.append(BuildOp(0x100, Json::Value(Json::arrayValue), kRemotePwd, other));  // 0 wrong id
    ops.append(BuildOp(0x100, Json::Value(Json::arrayValue), kLocalPwd, tid));     // 1 wrong key
    ops.append(BuildOp(0x110, role, nullptr, other));                              // 2 foreign 487
    ops.append(BuildOp(0x110, role, nullptr, tid));                                // 3 our 487
    ops.append(BuildOp(0x100, Json::Value(Json::arrayValue), kRemotePwd, tid));    // 4 good
    ops.append(BuildOp(0x010, Json::Value(Json::arrayValue), nullptr, tid));       // 5 indication
    const Json::Value built = test::StunTool(ops);
    ASSERT_EQ(built.size(), 6u);
    auto feed = [&](int i) {
        const auto bytes = FromHex(built[i]["hex"].asString());
        return handler->ProcessPacket(bytes.data(), static_cast<uint32_t>(bytes.size()), kPeer);
    };
    EXPECT_FALSE(feed(0));
    EXPECT_FALSE(feed(1));
    EXPECT_FALSE(handler->binding_complete());
    EXPECT_TRUE(feed(2));
    EXPECT_TRUE(handler->is_ice_controlling());  // forged: ignored
    EXPECT_TRUE(feed(3));
    EXPECT_FALSE(handler->is_ice_controlling());  // ours: role flips without integrity
    EXPECT_TRUE(feed(4));
    EXPECT_TRUE(handler->binding_complete());
    EXPECT_TRUE(feed(3));  // no longer waiting: a late 487 changes nothing
    EXPECT_FALSE(handler->is_ice_controlling());
    EXPECT_TRUE(feed(5));
    EXPECT_EQ(handler->OutputBufferSize(), 0u);

    // Controlled now: the next request says so and carries no USE-CANDIDATE.
    ASSERT_TRUE(handler->SendBindingRequest(1));
    Json::Value p(Json::arrayValue);
    p.append(ParseOp(TakeOutput(handler.get()), kRemotePwd));
    const Json::Value r = test::StunTool(p);
    std::vector<std::string> names;
    for (const auto& a : r[0]["attributes"]) names.push_back(a[0].asString());
    EXPECT_NE(std::find(names.begin(), names.end(), "ICE-CONTROLLED"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "USE-CANDIDATE"), names.end());

    // Controlled, a request with neither role attribute: turn controlling, no answer.
    IceMessage bare;
    bare.SetType(STUN_BINDING_REQUEST);
    bare.SetTransactionID("barebarebare");
    bare.AddAttribute(std::make_unique<StunByteStringAttribute>(STUN_ATTR_USERNAME, std::string(kLocalUser) + ":" +
                                                                                        kRemoteUser));
    bare.AddMessageIntegrity(kLocalPwd);
    bare.AddFingerprint();
    vx_utility::ByteBufferWriter w;
    ASSERT_TRUE(bare.Write(&w));
    ASSERT_TRUE(handler->ProcessPacket(reinterpret_cast<const uint8_t*>(w.Data()), w.Length(), kPeer));
    EXPECT_TRUE(handler->is_ice_controlling());
    EXPECT_EQ(handler->OutputBufferSize(), 0u);
    vx_utility::RawBuffer none;
    EXPECT_FALSE(handler->GetOutputBuffer(none));
}

// RFC 5389 15.4: a role attribute or a retransmit count appended behind a
// valid MESSAGE-INTEGRITY (outside the HMAC) changes nothing.
TEST(StunHandlerTest, AttributesAfterMessageIntegrityAreIgnored) {
    auto handler = NewHandler();
    ASSERT_TRUE(handler->is_ice_controlling());
    IceMessage request;
    request.SetType(STUN_BINDING_REQUEST);
    request.SetTransactionID("forgedforged");
    request.AddAttribute(std::make_unique<StunByteStringAttribute>(STUN_ATTR_USERNAME, std::string(kLocalUser) +
                                                                                           ":" + kRemoteUser));
    ASSERT_TRUE(request.AddMessageIntegrity(kLocalPwd));
    request.AddAttribute(std::make_unique<StunUInt64Attribute>(STUN_ATTR_ICE_CONTROLLING, ~0ull));
    request.AddAttribute(std::make_unique<StunUInt32Attribute>(STUN_ATTR_RETRANSMIT_COUNT, 99));
    ASSERT_TRUE(request.AddFingerprint());
    vx_utility::ByteBufferWriter w;
    ASSERT_TRUE(request.Write(&w));
    ASSERT_TRUE(StunMessage::ValidateMessageIntegrity(w.Data(), w.Length(), kLocalPwd));

    ASSERT_TRUE(handler->ProcessPacket(reinterpret_cast<const uint8_t*>(w.Data()), w.Length(), kPeer));
    EXPECT_TRUE(handler->is_ice_controlling());
    Json::Value ops(Json::arrayValue);
    ops.append(ParseOp(TakeOutput(handler.get()), kLocalPwd));
    const Json::Value r = test::StunTool(ops);
    ASSERT_TRUE(r[0]["ok"].asBool()) << r[0]["error"].asString();
    EXPECT_EQ(r[0]["class"].asInt(), 0x100);
    EXPECT_TRUE(r[0]["retransmit_count"].isNull()) << r[0]["retransmit_count"].asInt();
}

// An error reason is the peer's text: it reaches the log escaped, so it
// cannot start a line of its own.
TEST(StunHandlerTest, ErrorReasonIsLoggedEscaped) {
    auto handler = NewHandler();
    ASSERT_TRUE(handler->SendBindingRequest(0));
    TakeOutput(handler.get());
    Json::Value code(Json::arrayValue);
    code.append(400);
    code.append("Bad\r\n[relay][ERROR][forged][1] line");
    Json::Value attrs(Json::arrayValue);
    attrs.append(Attr("ERROR-CODE", code));
    Json::Value ops(Json::arrayValue);
    ops.append(BuildOp(0x110, attrs, nullptr, ToHex(handler->transaction_id().data(), 12)));
    const auto bytes = FromHex(test::StunTool(ops)[0]["hex"].asString());
    test::CapturingSink log;
    ASSERT_TRUE(handler->ProcessPacket(bytes.data(), static_cast<uint32_t>(bytes.size()), kPeer));
    const std::string lines = log.text();
    EXPECT_NE(lines.find("reason='Bad\\r\\n[relay][ERROR][forged][1] line"), std::string::npos) << lines;
    EXPECT_EQ(lines.find('\r'), std::string::npos);
}

TEST(StunHandlerTest, CredentialChecksAndGeneration) {
    StunHandler h;
    const std::string pwd22(22, 'p');
    EXPECT_FALSE(h.Initialize("user", std::string(21, 'p'), "peer", pwd22, nullptr));
    EXPECT_FALSE(h.Initialize("usr", pwd22, "peer", pwd22, nullptr));
    EXPECT_FALSE(h.Initialize("user", pwd22, "abc", pwd22, nullptr));
    EXPECT_FALSE(h.Initialize("user", pwd22, "peer", std::string(257, 'p'), nullptr));
    EXPECT_TRUE(h.Initialize("user", pwd22, "peer", std::string(256, 'p'), nullptr));

    std::string user;
    std::string pwd;
    ASSERT_TRUE(StunHandler::GenerateStunUsernameAndPasswword(user, pwd));
    EXPECT_EQ(user.size(), 4u);
    EXPECT_EQ(pwd.size(), 24u);
    const std::string before = h.transaction_id();
    h.Finalize();
    EXPECT_NE(h.transaction_id(), before);
    EXPECT_EQ(h.transaction_id().size(), 12u);
    EXPECT_FALSE(StunHandler::IsStunMessage(reinterpret_cast<const uint8_t*>("not stun at all, no no no no"), 28));
}

}  // namespace
}  // namespace vxrtc
