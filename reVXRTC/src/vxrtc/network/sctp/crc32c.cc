#include "vxrtc/network/sctp/crc32c.h"

#include <cstring>

namespace vxrtc {
namespace {

constexpr uint32_t kPolynomial = 0x82F63B78;

// Table 0 is the byte-wise table; table k advances table 0's entry by k more
// zero bytes, so eight bytes fold in one step.
struct Crc32cTables {
    uint32_t t[8][256];
    Crc32cTables() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t crc = i;
            for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ kPolynomial : crc >> 1;
            t[0][i] = crc;
        }
        for (int k = 1; k < 8; ++k) {
            for (uint32_t i = 0; i < 256; ++i) t[k][i] = t[0][t[k - 1][i] & 0xFF] ^ (t[k - 1][i] >> 8);
        }
    }
};

// Built once, on first use (static initialisation is thread-safe).
const Crc32cTables& Tables() {
    static const Crc32cTables tables;
    return tables;
}

}  // namespace

uint32_t GenCRC32C(const void* data, size_t size) {
    const auto& t = Tables().t;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t crc = 0xFFFFFFFF;
    if (p == nullptr) return 0;
    while (size > 0 && (reinterpret_cast<uintptr_t>(p) & 7) != 0) {
        crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
        --size;
    }
    while (size >= 8) {
        // Little-endian words: the first byte in memory folds in first.
        const uint32_t lo = crc ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
        const uint32_t hi = uint32_t(p[4]) | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16 | uint32_t(p[7]) << 24;
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
              t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
        p += 8;
        size -= 8;
    }
    while (size > 0) {
        crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
        --size;
    }
    return ~crc;
}

}  // namespace vxrtc
