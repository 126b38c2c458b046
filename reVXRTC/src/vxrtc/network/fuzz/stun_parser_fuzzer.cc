#include <cstddef>
#include <cstdint>
#include <vector>

#include "vx_utility/byte_buffer.h"
#include "vxrtc/crypto/crc32.h"
#include "vxrtc/network/Stun.h"
#include "vxrtc/network/StunHandler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFF) return 0;
    const char* chars = reinterpret_cast<const char*>(data);
    const uint32_t len = static_cast<uint32_t>(size);
    vxrtc::StunMessage::IsStunMessage(data, len);
    vxrtc::StunMessage::ValidateFingerprint(chars, len);
    vxrtc::StunMessage::ValidateMessageIntegrity(chars, len, "VOkJxbRl1RmTxUk/WvJxBt");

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
    handler.Initialize("evtj", "VOkJxbRl1RmTxUk/WvJxBt", "h6vY", "VOkJxbRl1RmTxUk/WvJxBt", nullptr);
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
    return 0;
}
