#include "vxrtc/network/packet_demux.h"

#include "vxrtc/network/StunHandler.h"
#include "vxrtc/network/rtp_rtcp/rtputils.h"
#include "vxrtc/network/sctp/sctp_packet.h"

namespace vxrtc {

RelayPacketKind ClassifyRelayPacket(const uint8_t* data, uint32_t size) {
    if (data == nullptr) return RelayPacketKind::kUnknown;
    if (StunHandler::IsStunMessage(data, size)) return RelayPacketKind::kStun;
    if (IsDTLSPacket(data, size)) return RelayPacketKind::kDataChannel;
    if (IsRtpPacket(data, size)) return RelayPacketKind::kRtp;
    return RelayPacketKind::kUnknown;
}

}  // namespace vxrtc
