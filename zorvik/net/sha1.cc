#include "zorvik/net/sha1.h"

#include <endian.h>
#include <openssl/crypto.h>

#include <cstring>

#include "zorvik/net/hash_blocks.h"

namespace ZORVIK_NET_NAMESPACE {
namespace {

uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

bool ValidInput(const void* data, int length) { return length >= 0 && (data || length == 0); }

}  // namespace

void SHA1Transform(uint32_t state[5], const unsigned char block[64]) {
  if (!state || !block) return;
  uint32_t w[80];
  for (int i = 0; i < 16; ++i) {
    uint32_t word;
    memcpy(&word, block + 4 * i, sizeof(word));
    w[i] = be32toh(word);
  }
  for (int i = 16; i < 80; ++i) w[i] = RotateLeft(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  // One loop per round function, so each compiles without a branch.
  auto step = [&](uint32_t f, uint32_t k, uint32_t word) {
    const uint32_t next = RotateLeft(a, 5) + f + e + k + word;
    e = d;
    d = c;
    c = RotateLeft(b, 30);
    b = a;
    a = next;
  };
  for (int i = 0; i < 20; ++i) step((b & c) | (~b & d), 0x5A827999, w[i]);
  for (int i = 20; i < 40; ++i) step(b ^ c ^ d, 0x6ED9EBA1, w[i]);
  for (int i = 40; i < 60; ++i) step((b & c) | (b & d) | (c & d), 0x8F1BBCDC, w[i]);
  for (int i = 60; i < 80; ++i) step(b ^ c ^ d, 0xCA62C1D6, w[i]);
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  OPENSSL_cleanse(w, sizeof(w));
}

void SHA1Init(SHA1_CTX* context) {
  if (!context) return;
  context->state[0] = 0x67452301;
  context->state[1] = 0xEFCDAB89;
  context->state[2] = 0x98BADCFE;
  context->state[3] = 0x10325476;
  context->state[4] = 0xC3D2E1F0;
  context->count = 0;
  memset(context->buffer, 0, sizeof(context->buffer));
}

void SHA1Update(SHA1_CTX* context, const unsigned char* data, uint32_t length) {
  if (!context || !data) return;
  hash_blocks::Absorb(&context->count, context->buffer, data, length,
                      [context](const unsigned char* block) { SHA1Transform(context->state, block); });
}

void SHA1Final(unsigned char digest[20], SHA1_CTX* context) {
  if (!digest || !context) return;
  const uint64_t bits = htobe64(context->count);
  hash_blocks::Finish(&context->count, context->buffer, reinterpret_cast<const unsigned char*>(&bits),
                      [context](const unsigned char* block) { SHA1Transform(context->state, block); });
  for (int i = 0; i < 5; ++i) {
    const uint32_t word = htobe32(context->state[i]);
    memcpy(digest + 4 * i, &word, sizeof(word));
  }
  OPENSSL_cleanse(context, sizeof(*context));
}

void SHA1(char* digest, const char* data, int length) {
  if (!digest || !ValidInput(data, length)) return;
  static const unsigned char kEmpty = 0;
  SHA1_CTX context;
  SHA1Init(&context);
  SHA1Update(&context, data ? reinterpret_cast<const unsigned char*>(data) : &kEmpty,
             static_cast<uint32_t>(length));
  SHA1Final(reinterpret_cast<unsigned char*>(digest), &context);
}

void HMAC_SHA1(const unsigned char* data, int data_length, const unsigned char* key, int key_length,
               unsigned char* digest) {
  if (!digest || !ValidInput(data, data_length) || !ValidInput(key, key_length)) return;
  unsigned char block[64] = {0};
  if (key_length > 64) {
    SHA1(reinterpret_cast<char*>(block), reinterpret_cast<const char*>(key), key_length);
  } else if (key_length > 0) {
    memcpy(block, key, static_cast<size_t>(key_length));
  }
  unsigned char pad[64];
  unsigned char inner[kSha1DigestSize];
  static const unsigned char kEmpty = 0;
  SHA1_CTX context;

  for (int i = 0; i < 64; ++i) pad[i] = block[i] ^ 0x36;
  SHA1Init(&context);
  SHA1Update(&context, pad, sizeof(pad));
  SHA1Update(&context, data ? data : &kEmpty, static_cast<uint32_t>(data_length));
  SHA1Final(inner, &context);

  for (int i = 0; i < 64; ++i) pad[i] = block[i] ^ 0x5C;
  SHA1Init(&context);
  SHA1Update(&context, pad, sizeof(pad));
  SHA1Update(&context, inner, sizeof(inner));
  SHA1Final(digest, &context);
  OPENSSL_cleanse(block, sizeof(block));
  OPENSSL_cleanse(pad, sizeof(pad));
}

}  // namespace ZORVIK_NET_NAMESPACE
