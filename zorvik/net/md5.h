// MD5 (RFC 1321): the HTTP proxy's Digest answer needs it, and the proxy
// fixes the algorithm.
#ifndef ZORVIK_NET_MD5_H_
#define ZORVIK_NET_MD5_H_

#include <cstdint>

#include "zorvik/net/net_namespace.h"

namespace ZORVIK_NET_NAMESPACE {

constexpr unsigned kMd5DigestSize = 16;

struct MD5_CTX {
  uint32_t state[4];
  uint64_t count;  // message length in bits
  unsigned char buffer[64];
};

// All ignore null arguments; MD5Final takes the digest first and clears the
// context.
void MD5Init(MD5_CTX* context);
void MD5Update(MD5_CTX* context, const unsigned char* data, uint32_t length);
void MD5Final(unsigned char digest[16], MD5_CTX* context);

// 16 bytes at digest; nothing for a null digest or null data with a
// positive length.
void Hash_MD5(const unsigned char* data, uint32_t length, unsigned char* digest);

}  // namespace ZORVIK_NET_NAMESPACE

#endif  // ZORVIK_NET_MD5_H_
