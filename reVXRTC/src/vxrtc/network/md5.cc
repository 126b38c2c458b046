#include "vxrtc/network/md5.h"

#include <openssl/crypto.h>

#include <cstring>

namespace vxrtc {
namespace {

uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return (x & z) | (y & ~z); }
uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

// Per-step shift amounts and additive constants (floor(abs(sin(i + 1)) * 2^32)).
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Message words are little-endian, whatever the machine.
void DecodeBlock(const uint8_t* bytes, uint32_t words[16]) {
    for (int i = 0; i < 16; ++i) {
        words[i] = static_cast<uint32_t>(bytes[4 * i]) | static_cast<uint32_t>(bytes[4 * i + 1]) << 8 |
                   static_cast<uint32_t>(bytes[4 * i + 2]) << 16 | static_cast<uint32_t>(bytes[4 * i + 3]) << 24;
    }
}

void EncodeWord(uint32_t word, uint8_t* out) {
    out[0] = static_cast<uint8_t>(word);
    out[1] = static_cast<uint8_t>(word >> 8);
    out[2] = static_cast<uint8_t>(word >> 16);
    out[3] = static_cast<uint8_t>(word >> 24);
}

void TransformBytes(uint32_t state[4], const uint8_t* block) {
    uint32_t words[16];
    DecodeBlock(block, words);
    MD5Transform(state, words);
    OPENSSL_cleanse(words, sizeof(words));
}

}  // namespace

void MD5Init(MD5Context* context) {
    if (!context) return;
    context->buf[0] = 0x67452301;
    context->buf[1] = 0xefcdab89;
    context->buf[2] = 0x98badcfe;
    context->buf[3] = 0x10325476;
    context->bits[0] = 0;
    context->bits[1] = 0;
    std::memset(context->in, 0, sizeof(context->in));
}

void MD5Update(MD5Context* context, const uint8_t* data, uint32_t len) {
    if (!context || !data) return;
    uint32_t used = (context->bits[0] >> 3) & 0x3f;
    const uint32_t low = context->bits[0] + (len << 3);
    if (low < context->bits[0]) ++context->bits[1];
    context->bits[0] = low;
    context->bits[1] += len >> 29;

    if (used) {
        const uint32_t room = 64 - used;
        if (len < room) {
            std::memcpy(context->in + used, data, len);
            return;
        }
        std::memcpy(context->in + used, data, room);
        TransformBytes(context->buf, context->in);
        data += room;
        len -= room;
    }
    while (len >= 64) {
        TransformBytes(context->buf, data);
        data += 64;
        len -= 64;
    }
    std::memcpy(context->in, data, len);
}

void MD5Final(uint8_t digest[16], MD5Context* context) {
    if (!context || !digest) return;
    uint8_t length[8];
    EncodeWord(context->bits[0], length);
    EncodeWord(context->bits[1], length + 4);

    // Pad with 0x80 then zeros up to 56 bytes mod 64, then the bit length.
    static const uint8_t kPadding[64] = {0x80};
    const uint32_t used = (context->bits[0] >> 3) & 0x3f;
    const uint32_t pad = used < 56 ? 56 - used : 120 - used;
    MD5Update(context, kPadding, pad);
    MD5Update(context, length, 8);

    for (int i = 0; i < 4; ++i) EncodeWord(context->buf[i], digest + 4 * i);
    OPENSSL_cleanse(context, sizeof(*context));
}

void MD5Transform(uint32_t state[4], const uint32_t block[16]) {
    if (!state || !block) return;
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        const int round = i / 16;
        uint32_t f;
        int k;
        switch (round) {
            case 0: f = F(b, c, d); k = i; break;
            case 1: f = G(b, c, d); k = (5 * i + 1) % 16; break;
            case 2: f = H(b, c, d); k = (3 * i + 5) % 16; break;
            default: f = I(b, c, d); k = (7 * i) % 16; break;
        }
        const uint32_t next = b + RotateLeft(a + f + kSine[i] + block[k], kShift[round][i % 4]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

}  // namespace vxrtc
