#include <cstddef>
#include <cstdint>

#include "vx_utility/byte_buffer.h"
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
    return 0;
}
