#ifndef VXRTC_NETWORK_SCTP_CRC32C_H_
#define VXRTC_NETWORK_SCTP_CRC32C_H_

#include <cstddef>
#include <cstdint>

namespace vxrtc {

// CRC-32C (Castagnoli, reflected 0x82F63B78, initial all ones, final
// complement): the checksum of an SCTP packet.
uint32_t GenCRC32C(const void* data, size_t size);

}  // namespace vxrtc

#endif  // VXRTC_NETWORK_SCTP_CRC32C_H_
