// SHA-1 (FIPS 180-1) and HMAC-SHA1 (RFC 2104). The WebSocket handshake
// needs them, and the peer fixes the algorithm.
#ifndef ZORVIK_NET_SHA1_H_
#define ZORVIK_NET_SHA1_H_

#include <cstdint>

#include "zorvik/net/net_namespace.h"

namespace ZORVIK_NET_NAMESPACE {

constexpr unsigned kSha1DigestSize = 20;

struct SHA1_CTX {
  uint32_t state[5];
  uint64_t count;  // message length in bits
  unsigned char buffer[64];
};

// All ignore null arguments; SHA1Final clears the context.
void SHA1Transform(uint32_t state[5], const unsigned char block[64]);
void SHA1Init(SHA1_CTX* context);
void SHA1Update(SHA1_CTX* context, const unsigned char* data, uint32_t length);
void SHA1Final(unsigned char digest[20], SHA1_CTX* context);

// 20 bytes at digest; nothing for a null digest, a negative length or null
// data with a positive length.
void SHA1(char* digest, const char* data, int length);
// Keys longer than 64 bytes are hashed first.
void HMAC_SHA1(const unsigned char* data, int data_length, const unsigned char* key, int key_length,
               unsigned char* digest);

}  // namespace ZORVIK_NET_NAMESPACE

#endif  // ZORVIK_NET_SHA1_H_
