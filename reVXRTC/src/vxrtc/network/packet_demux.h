#ifndef VXRTC_NETWORK_PACKET_DEMUX_H_
#define VXRTC_NETWORK_PACKET_DEMUX_H_

#include <cstdint>

namespace vxrtc {

enum class RelayPacketKind { kStun, kDataChannel, kRtp, kUnknown };

// What a packet received on a relay line is, by its first bytes, tested in
// this order: STUN, data channel, RTP or RTCP.
RelayPacketKind ClassifyRelayPacket(const uint8_t* data, uint32_t size);

}  // namespace vxrtc

#endif  // VXRTC_NETWORK_PACKET_DEMUX_H_
