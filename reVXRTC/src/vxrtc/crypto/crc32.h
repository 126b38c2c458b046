#ifndef VXRTC_CRYPTO_CRC32_H_
#define VXRTC_CRYPTO_CRC32_H_

#include <cstdint>

namespace vxrtc {

// IEEE 802.3 CRC-32 continuing from `start`; UpdateCrc32(0, ...) is the
// standard CRC, and a CRC over pieces equals the CRC over the whole.
uint32_t UpdateCrc32(uint32_t start, const void* data, unsigned int len);

}  // namespace vxrtc

#endif  // VXRTC_CRYPTO_CRC32_H_
