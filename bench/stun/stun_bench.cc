// STUN binding requests and success responses with MESSAGE-INTEGRITY and
// FINGERPRINT, built and parsed by the engine's codec and, beside it, by
// libnice's STUN functions on the same kind of messages. items_per_second is
// messages per second.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <stun/stunagent.h>
#include <stun/usages/ice.h>

#include <cstring>
#include <string>
#include <vector>

#include "vx_utility/byte_buffer.h"
#include "vx_utility/raw_buffer.h"
#include "vxrtc/crypto/MessageDigest.h"
#include "vxrtc/network/Stun.h"
#include "vxrtc/network/StunHandler.h"

namespace {

const char kLocalUser[] = "engU";
const char kLocalPwd[] = "engine-password-0123456789";
const char kRemoteUser[] = "rlyU";
const char kRemotePwd[] = "relay-password-0123456789";
const vxrtc::SocketAddress kPeer("192.0.2.1", 5000);

std::vector<uint8_t> VxRequest() {
    vxrtc::StunHandler handler;
    handler.Initialize(kLocalUser, kLocalPwd, kRemoteUser, kRemotePwd, nullptr);
    handler.SendBindingRequest(0);
    vx_utility::RawBuffer out;
    handler.GetOutputBuffer(out);
    return std::vector<uint8_t>(out.data, out.data + out.size);
}

// What the handler answers a request with: the echoed count, the mapped
// address, MESSAGE-INTEGRITY and FINGERPRINT.
void VxResponse(const std::string& transaction_id, vxrtc::Hmac* hmac, std::string* bytes) {
    vxrtc::IceMessage response;
    response.SetType(vxrtc::STUN_BINDING_RESPONSE);
    response.SetTransactionID(transaction_id);
    response.AddAttribute(std::make_unique<vxrtc::StunUInt32Attribute>(vxrtc::STUN_ATTR_RETRANSMIT_COUNT, 0));
    response.AddAttribute(
        std::make_unique<vxrtc::StunXorAddressAttribute>(vxrtc::STUN_ATTR_XOR_MAPPED_ADDRESS, kPeer));
    response.AddMessageIntegrity(hmac);
    response.AddFingerprint();
    response.SerializeTo(bytes);
}

// The checks the handler makes on a received message, with the HMAC it keeps.
bool VxParse(const std::vector<uint8_t>& bytes, vxrtc::Hmac* hmac) {
    const char* data = reinterpret_cast<const char*>(bytes.data());
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    if (!vxrtc::StunMessage::ValidateFingerprint(data, size)) return false;
    vxrtc::IceMessage msg;
    vx_utility::ByteBufferReader reader(data, size);
    return msg.Read(&reader) && vxrtc::StunMessage::ValidateMessageIntegrity(data, size, hmac);
}

void BM_Vx_RequestBuild(benchmark::State& state) {
    vxrtc::StunHandler handler;
    handler.Initialize(kLocalUser, kLocalPwd, kRemoteUser, kRemotePwd, nullptr);
    uint32_t count = 0;
    for (auto _ : state) {
        handler.SendBindingRequest(count++);
        vx_utility::RawBuffer out;
        handler.GetOutputBuffer(out);
        benchmark::DoNotOptimize(out.data);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Vx_RequestParse(benchmark::State& state) {
    const std::vector<uint8_t> request = VxRequest();
    vxrtc::Hmac hmac(vxrtc::DIGEST_SHA_1);
    hmac.SetKey(kRemotePwd, sizeof(kRemotePwd) - 1);
    for (auto _ : state) {
        if (!VxParse(request, &hmac)) state.SkipWithError("request did not verify");
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Vx_ResponseBuild(benchmark::State& state) {
    const std::string transaction_id = "abcdefghijkl";
    vxrtc::Hmac hmac(vxrtc::DIGEST_SHA_1);
    hmac.SetKey(kRemotePwd, sizeof(kRemotePwd) - 1);
    std::string response;  // the caller's buffer, as libnice's below
    for (auto _ : state) {
        VxResponse(transaction_id, &hmac, &response);
        benchmark::DoNotOptimize(response.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Vx_ResponseParse(benchmark::State& state) {
    vxrtc::Hmac hmac(vxrtc::DIGEST_SHA_1);
    hmac.SetKey(kRemotePwd, sizeof(kRemotePwd) - 1);
    std::string bytes;
    VxResponse("abcdefghijkl", &hmac, &bytes);
    const std::vector<uint8_t> response(bytes.begin(), bytes.end());
    for (auto _ : state) {
        if (!VxParse(response, &hmac)) state.SkipWithError("response did not verify");
    }
    state.SetItemsProcessed(state.iterations());
}

// libnice: a controlling agent's connectivity check and the reply to it.
struct NiceSide {
    NiceSide() {
        const auto flags = static_cast<StunAgentUsageFlags>(STUN_AGENT_USAGE_SHORT_TERM_CREDENTIALS |
                                                           STUN_AGENT_USAGE_USE_FINGERPRINT);
        stun_agent_init(&client, STUN_ALL_KNOWN_ATTRIBUTES, STUN_COMPATIBILITY_RFC5389, flags);
        stun_agent_init(&server, STUN_ALL_KNOWN_ATTRIBUTES, STUN_COMPATIBILITY_RFC5389, flags);
        sockaddr_in* sin = reinterpret_cast<sockaddr_in*>(&peer);
        std::memset(&peer, 0, sizeof(peer));
        sin->sin_family = AF_INET;
        sin->sin_port = htons(5000);
        inet_pton(AF_INET, "192.0.2.1", &sin->sin_addr);
        validater[0] = {Bytes(username), username.size(), Bytes(kRemotePwd), std::strlen(kRemotePwd)};
        validater[1] = {nullptr, 0, nullptr, 0};
    }
    static uint8_t* Bytes(const std::string& s) { return reinterpret_cast<uint8_t*>(const_cast<char*>(s.data())); }
    static uint8_t* Bytes(const char* s) { return reinterpret_cast<uint8_t*>(const_cast<char*>(s)); }

    size_t BuildRequest(uint8_t* buf, size_t size, StunMessage* msg) {
        return stun_usage_ice_conncheck_create(&client, msg, buf, size, Bytes(username), username.size(),
                                               Bytes(kRemotePwd), std::strlen(kRemotePwd), true, true, 0x50FFFFFF,
                                               0x0102030405060708ull, nullptr, STUN_USAGE_ICE_COMPATIBILITY_RFC5245);
    }
    bool ParseRequest(const uint8_t* buf, size_t size, StunMessage* msg) {
        return stun_agent_validate(&server, msg, buf, size, stun_agent_default_validater, validater) ==
               STUN_VALIDATION_SUCCESS;
    }
    size_t BuildResponse(StunMessage* request, uint8_t* buf, size_t size, StunMessage* msg) {
        bool control = false;
        size_t len = size;
        if (stun_usage_ice_conncheck_create_reply(&server, request, msg, buf, &len, &peer, sizeof(sockaddr_in),
                                                  &control, 0x0102030405060708ull,
                                                  STUN_USAGE_ICE_COMPATIBILITY_RFC5245) != STUN_USAGE_ICE_RETURN_SUCCESS) {
            return 0;
        }
        return len;
    }
    // A request of the client's, as the server has checked it.
    bool ParsedRequest(StunMessage* parsed) {
        StunMessage request;
        const size_t len = BuildRequest(request_buf, sizeof(request_buf), &request);
        return len > 0 && ParseRequest(request_buf, len, parsed);
    }
    bool ParseResponse(const uint8_t* buf, size_t size, StunMessage* msg) {
        return stun_agent_validate(&client, msg, buf, size, stun_agent_default_validater, validater) ==
               STUN_VALIDATION_SUCCESS;
    }

    StunAgent client;
    StunAgent server;
    sockaddr_storage peer;
    std::string username = std::string(kRemoteUser) + ":" + kLocalUser;
    StunDefaultValidaterData validater[2];
    uint8_t request_buf[512];
};

void BM_Nice_RequestBuild(benchmark::State& state) {
    NiceSide nice;
    uint8_t buf[512];
    for (auto _ : state) {
        StunMessage msg;
        const size_t len = nice.BuildRequest(buf, sizeof(buf), &msg);
        if (len == 0) state.SkipWithError("request not built");
        // The agent keeps each request's id for its answer; let it go again.
        StunTransactionId id;
        stun_message_id(&msg, id);
        stun_agent_forget_transaction(&nice.client, id);
        benchmark::DoNotOptimize(buf);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Nice_RequestParse(benchmark::State& state) {
    NiceSide nice;
    uint8_t buf[512];
    StunMessage request;
    const size_t len = nice.BuildRequest(buf, sizeof(buf), &request);
    for (auto _ : state) {
        StunMessage msg;
        if (!nice.ParseRequest(buf, len, &msg)) state.SkipWithError("request did not verify");
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Nice_ResponseBuild(benchmark::State& state) {
    NiceSide nice;
    StunMessage parsed;
    if (!nice.ParsedRequest(&parsed)) state.SkipWithError("request did not verify");
    uint8_t buf[512];
    for (auto _ : state) {
        StunMessage msg;
        if (nice.BuildResponse(&parsed, buf, sizeof(buf), &msg) == 0) state.SkipWithError("response not built");
        benchmark::DoNotOptimize(buf);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Nice_ResponseParse(benchmark::State& state) {
    NiceSide nice;
    StunMessage parsed;
    if (!nice.ParsedRequest(&parsed)) state.SkipWithError("request did not verify");
    uint8_t buf[512];
    StunMessage response;
    const size_t len = nice.BuildResponse(&parsed, buf, sizeof(buf), &response);
    // A validated answer ends its transaction; the benchmark re-arms it.
    std::vector<bool> armed;
    for (const auto& saved : nice.client.sent_ids) armed.push_back(saved.valid);
    for (auto _ : state) {
        StunMessage msg;
        if (!nice.ParseResponse(buf, len, &msg)) state.SkipWithError("response did not verify");
        for (size_t i = 0; i < armed.size(); ++i) nice.client.sent_ids[i].valid = armed[i];
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Vx_RequestBuild);
BENCHMARK(BM_Nice_RequestBuild);
BENCHMARK(BM_Vx_RequestParse);
BENCHMARK(BM_Nice_RequestParse);
BENCHMARK(BM_Vx_ResponseBuild);
BENCHMARK(BM_Nice_ResponseBuild);
BENCHMARK(BM_Vx_ResponseParse);
BENCHMARK(BM_Nice_ResponseParse);

}  // namespace
