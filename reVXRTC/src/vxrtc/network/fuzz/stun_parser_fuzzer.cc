#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vx_utility/byte_buffer.h"
#include "vxrtc/crypto/MessageDigest.h"
#include "vxrtc/crypto/crc32.h"
#include "vxrtc/network/Stun.h"
#include "vxrtc/network/StunHandler.h"

namespace {

const char kPassword[] = "VOkJxbRl1RmTxUk/WvJxBt";

void PutBE16(std::vector<uint8_t>* out, size_t at, uint32_t value) {
    (*out)[at] = static_cast<uint8_t>(value >> 8);
    (*out)[at + 1] = static_cast<uint8_t>(value);
}

void AppendPadded(std::vector<uint8_t>* out, const uint8_t* data, size_t size) {
    out->insert(out->end(), data, data + size);
    while (out->size() % 4) out->push_back(0);
}

// A message of the given type whose attributes are fuzz bytes on both sides
// of a MESSAGE-INTEGRITY that verifies, closed by a valid FINGERPRINT: what
// follows the integrity attribute must be ignored, whatever it holds.
std::vector<uint8_t> SignedAroundIntegrity(uint16_t type, const std::string& transaction_id, const uint8_t* before,
                                           size_t before_size, const uint8_t* after, size_t after_size) {
    std::vector<uint8_t> m(20, 0);
    PutBE16(&m, 0, type);
    const uint8_t cookie[4] = {0x21, 0x12, 0xA4, 0x42};
    std::copy(cookie, cookie + 4, m.begin() + 4);
    std::copy(transaction_id.begin(), transaction_id.begin() + 12, m.begin() + 8);
    AppendPadded(&m, before, before_size);
    const size_t integrity_at = m.size();
    PutBE16(&m, 2, static_cast<uint32_t>(integrity_at - 20 + 24));
    uint8_t hmac[20] = {0};
    vxrtc::ComputeHmac(vxrtc::DIGEST_SHA_1, kPassword, sizeof(kPassword) - 1, m.data(),
                       static_cast<unsigned int>(integrity_at), hmac, sizeof(hmac));
    const uint8_t header[4] = {0x00, 0x08, 0x00, 0x14};
    m.insert(m.end(), header, header + 4);
    m.insert(m.end(), hmac, hmac + sizeof(hmac));
    AppendPadded(&m, after, after_size);
    const size_t fingerprint_at = m.size();
    m.resize(fingerprint_at + 8);
    PutBE16(&m, 2, static_cast<uint32_t>(m.size() - 20));
    PutBE16(&m, fingerprint_at, 0x8028);
    PutBE16(&m, fingerprint_at + 2, 4);
    const uint32_t crc =
        vxrtc::UpdateCrc32(0, m.data(), static_cast<unsigned int>(fingerprint_at)) ^ vxrtc::STUN_FINGERPRINT_XOR_VALUE;
    PutBE16(&m, fingerprint_at + 4, crc >> 16);
    PutBE16(&m, fingerprint_at + 6, crc & 0xFFFF);
    return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFF) return 0;
    const char* chars = reinterpret_cast<const char*>(data);
    const uint32_t len = static_cast<uint32_t>(size);
    vxrtc::StunMessage::IsStunMessage(data, len);
    vxrtc::StunMessage::ValidateFingerprint(chars, len);
    vxrtc::StunMessage::ValidateMessageIntegrity(chars, len, kPassword);

    vxrtc::IceMessage msg;
    vx_utility::ByteBufferReader reader(chars, len);
    if (msg.Read(&reader)) {
        vx_utility::ByteBufferWriter writer;
        msg.Write(&writer);
        msg.GetAddress(vxrtc::STUN_ATTR_MAPPED_ADDRESS);
        msg.GetErrorCodeValue();
        const auto* username = msg.GetByteString(vxrtc::STUN_ATTR_USERNAME);
        if (username) username->GetString();
    }

    // The handler is what faces the relay server: requests, responses and
    // error responses all go through its checks.
    vxrtc::StunHandler handler;
    handler.Initialize("evtj", kPassword, "h6vY", kPassword, nullptr);
    handler.SendBindingRequest(0);
    handler.ProcessPacket(data, len, vxrtc::SocketAddress("127.0.0.1", 3478));

    // Random bytes almost never carry a valid FINGERPRINT, which would keep
    // the handler's own checks out of reach: give the input a correct header
    // length, cookie and trailing FINGERPRINT and feed it again.
    if (len >= 28 && len % 4 == 0) {
        std::vector<uint8_t> fixed(data, data + len);
        fixed[2] = static_cast<uint8_t>((len - 20) >> 8);
        fixed[3] = static_cast<uint8_t>(len - 20);
        const uint8_t cookie[4] = {0x21, 0x12, 0xA4, 0x42};
        for (int i = 0; i < 4; ++i) fixed[4 + i] = cookie[i];
        uint8_t* trailer = fixed.data() + len - 8;
        trailer[0] = 0x80;
        trailer[1] = 0x28;
        trailer[2] = 0;
        trailer[3] = 4;
        const uint32_t crc = vxrtc::UpdateCrc32(0, fixed.data(), len - 8) ^ vxrtc::STUN_FINGERPRINT_XOR_VALUE;
        for (int i = 0; i < 4; ++i) trailer[4 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
        handler.ProcessPacket(fixed.data(), len, vxrtc::SocketAddress("127.0.0.1", 3478));
    }

    // Attributes on both sides of a valid MESSAGE-INTEGRITY: the first byte
    // picks the class (a response carries the handler's own transaction id),
    // the second where the rest is split.
    if (size >= 2 && size <= 4000) {
        static const uint16_t kTypes[4] = {0x0001, 0x0101, 0x0111, 0x0011};
        const uint16_t type = kTypes[data[0] % 4];
        const size_t rest = size - 2;
        const size_t split = rest * data[1] / 255;
        const std::vector<uint8_t> signed_message = SignedAroundIntegrity(
            type, handler.transaction_id(), data + 2, split, data + 2 + split, rest - split);
        const uint32_t signed_size = static_cast<uint32_t>(signed_message.size());
        vxrtc::StunMessage::ValidateMessageIntegrity(reinterpret_cast<const char*>(signed_message.data()),
                                                     signed_size, kPassword);
        vxrtc::IceMessage signed_read;
        vx_utility::ByteBufferReader signed_reader(reinterpret_cast<const char*>(signed_message.data()), signed_size);
        signed_read.Read(&signed_reader);
        handler.ProcessPacket(signed_message.data(), signed_size, vxrtc::SocketAddress("127.0.0.1", 3478));
    }
    return 0;
}
