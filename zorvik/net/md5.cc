#include "zorvik/net/md5.h"

#include <endian.h>
#include <openssl/crypto.h>

#include <cstring>

#include "zorvik/net/hash_blocks.h"

namespace ZORVIK_NET_NAMESPACE {
namespace {

// Additive constants: floor(|sin(i + 1)| * 2^32).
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
// Rotation of each step, by round.
constexpr int kRotation[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void Transform(uint32_t state[4], const unsigned char* block) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) {
    uint32_t word;
    memcpy(&word, block + 4 * i, sizeof(word));
    x[i] = le32toh(word);
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    const int round = i / 16;
    uint32_t f;
    int g;
    switch (round) {
      case 0:
        f = (b & c) | (~b & d);
        g = i;
        break;
      case 1:
        f = (b & d) | (c & ~d);
        g = (5 * i + 1) % 16;
        break;
      case 2:
        f = b ^ c ^ d;
        g = (3 * i + 5) % 16;
        break;
      default:
        f = c ^ (b | ~d);
        g = (7 * i) % 16;
        break;
    }
    const uint32_t next = b + RotateLeft(a + f + kSine[i] + x[g], kRotation[round][i % 4]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  OPENSSL_cleanse(x, sizeof(x));
}

}  // namespace

void MD5Init(MD5_CTX* context) {
  if (!context) return;
  context->state[0] = 0x67452301;
  context->state[1] = 0xefcdab89;
  context->state[2] = 0x98badcfe;
  context->state[3] = 0x10325476;
  context->count = 0;
  memset(context->buffer, 0, sizeof(context->buffer));
}

void MD5Update(MD5_CTX* context, const unsigned char* data, uint32_t length) {
  if (!context || !data) return;
  hash_blocks::Absorb(&context->count, context->buffer, data, length,
                      [context](const unsigned char* block) { Transform(context->state, block); });
}

void MD5Final(unsigned char digest[16], MD5_CTX* context) {
  if (!digest || !context) return;
  const uint64_t bits = htole64(context->count);
  hash_blocks::Finish(&context->count, context->buffer, reinterpret_cast<const unsigned char*>(&bits),
                      [context](const unsigned char* block) { Transform(context->state, block); });
  for (int i = 0; i < 4; ++i) {
    const uint32_t word = htole32(context->state[i]);
    memcpy(digest + 4 * i, &word, sizeof(word));
  }
  OPENSSL_cleanse(context, sizeof(*context));
}

void Hash_MD5(const unsigned char* data, uint32_t length, unsigned char* digest) {
  if (!digest || (!data && length)) return;
  static const unsigned char kEmpty = 0;
  MD5_CTX context;
  MD5Init(&context);
  MD5Update(&context, data ? data : &kEmpty, length);
  MD5Final(digest, &context);
}

}  // namespace ZORVIK_NET_NAMESPACE
