#include "vxrtc/crypto/crc32.h"

#include <zlib.h>

namespace vxrtc {

// zlib's crc32 is the same function (IEEE 802.3, reflected 0xEDB88320,
// complemented on entry and exit), maintained and several bytes a step.
uint32_t UpdateCrc32(uint32_t start, const void* data, unsigned int len) {
    if (!data || len == 0) return start;
    return static_cast<uint32_t>(crc32(start, static_cast<const Bytef*>(data), len));
}

}  // namespace vxrtc
