#include "vxrtc/crypto/crc32.h"

#include <array>

namespace vxrtc {
namespace {

constexpr uint32_t kCrc32Polynomial = 0xEDB88320;

const std::array<uint32_t, 256>& Crc32Table() {
    static const std::array<uint32_t, 256> kCrc32Table = [] {
        std::array<uint32_t, 256> table{};
        for (uint32_t i = 0; i < table.size(); ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (kCrc32Polynomial ^ (c >> 1)) : (c >> 1);
            table[i] = c;
        }
        return table;
    }();
    return kCrc32Table;
}

}  // namespace

uint32_t UpdateCrc32(uint32_t start, const void* data, unsigned int len) {
    const auto& table = Crc32Table();
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t c = start ^ 0xFFFFFFFFu;
    for (unsigned int i = 0; i < len; ++i) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

}  // namespace vxrtc
