#include <cstddef>
#include <cstdint>
#include <vector>

#include "vx_utility/raw_buffer.h"
#include "vxrtc/network/packet_demux.h"
#include "vxrtc/network/rtp_rtcp/custom_rtp_header.h"
#include "vxrtc/network/rtp_rtcp/rtputils.h"
#include "vxrtc/network/sctp/relay_server_message_handler.h"
#include "vxrtc/network/sctp/sctp_packet.h"

// One received frame through the line's demultiplexer and then the decoder
// of its kind: data-channel packets into the relay message codec (no
// observer or channel bound), RTP into the custom header word and the
// payload-head decryption.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65535) return 0;
    static vxrtc::RelayServerMessageHandler* handler = [] {
        auto* h = new vxrtc::RelayServerMessageHandler();
        h->Initialize(nullptr, nullptr, nullptr);
        return h;
    }();
    static const uint8_t kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    static const vx_utility::RawBuffer key(kKey, sizeof kKey);
    std::vector<uint8_t> packet(data, data + size);
    uint32_t n = static_cast<uint32_t>(size);
    switch (vxrtc::ClassifyRelayPacket(packet.data(), n)) {
        case vxrtc::RelayPacketKind::kDataChannel:
            vxrtc::Decrypt(packet.data(), n, n);
            vxrtc::DecodeSCTP(packet.data(), n, 0, handler);
            break;
        case vxrtc::RelayPacketKind::kRtp: {
            if (vxrtc::IsRtcpPacket(packet.data(), n)) break;
            vxrtc::DecyrptCustomRtpPacket(packet.data(), n, key);
            unsigned int header_len = 0;
            vxrtc::GetRtpHeaderLen(packet.data(), n, &header_len);
            vxrtc::CustomRtpAttribute attribute{};
            vxrtc::UncustomizeRTPPacket(packet.data(), n, &attribute);
            break;
        }
        default:
            break;
    }
    return 0;
}
