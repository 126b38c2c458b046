#ifndef VXRTC_NETWORK_SCTP_SCTP_PACKET_H_
#define VXRTC_NETWORK_SCTP_SCTP_PACKET_H_

#include <cstdint>

#include "vx_utility/raw_buffer.h"

namespace vxrtc {

class SctpReceiver;

constexpr uint8_t kDataChannelMarker = 28;
constexpr uint16_t kSctpPort = 5000;
constexpr uint32_t kSctpPpidBinary = 53;
constexpr uint32_t kSctpPpidText = 51;
constexpr uint32_t kMaxSctpMessageSize = 1500;
// The verification tag is taken from the message's bytes 4 to 7.
constexpr uint32_t kMinSctpMessageSize = 8;
constexpr uint32_t kSctpCommonHeaderSize = 12;
constexpr uint32_t kSctpDataChunkHeaderSize = 16;
constexpr uint32_t kCookieAckSize = 17;
constexpr uint8_t kSctpChunkData = 0;
constexpr uint8_t kSctpChunkSack = 3;
constexpr uint8_t kSctpChunkCookieAck = 11;

// One relay control message as an SCTP packet (no marker): a single
// unfragmented DATA chunk with PPID 53, padded to 4 bytes, CRC-32C set.
// Refuses a null message and sizes outside 8..1500 with a log line.
bool EncodeSctpDataMessage(const uint8_t* message, uint32_t size, uint32_t tsn, vx_utility::RawBuffer& packet);

// The 17 bytes of the cookie acknowledgement, marker included.
void BuildCookieAck(uint8_t (&out)[kCookieAckSize]);

// Puts the data-channel marker in front (nothing is enciphered).
bool Encrypt(uint8_t* buffer, uint32_t& size, uint32_t capacity);
// Removes the marker.
bool Decrypt(uint8_t* buffer, uint32_t& size, uint32_t capacity);
bool IsDTLSPacket(const uint8_t* data, uint32_t size);

// Walks a received SCTP packet (marker removed) and hands every whole DATA
// message with PPID 53 to the receiver. False when the packet was refused.
bool DecodeSCTP(const uint8_t* packet, uint32_t size, int line, SctpReceiver* receiver);

}  // namespace vxrtc

#endif  // VXRTC_NETWORK_SCTP_SCTP_PACKET_H_
