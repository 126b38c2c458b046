// Block buffering shared by the 64-byte-block digests (SHA-1, MD5): input is
// gathered into whole blocks, and the final block carries the 0x80 marker,
// zeros and the 8-byte message length in the digest's own byte order.
#ifndef ZORVIK_NET_HASH_BLOCKS_H_
#define ZORVIK_NET_HASH_BLOCKS_H_

#include <cstdint>
#include <cstring>

#include "zorvik/net/net_namespace.h"

namespace ZORVIK_NET_NAMESPACE {
namespace hash_blocks {

constexpr size_t kBlockSize = 64;

// `transform` takes one whole block.
template <typename Transform>
void Absorb(uint64_t* bit_count, unsigned char* buffer, const unsigned char* data, uint32_t length,
            Transform transform) {
  size_t used = static_cast<size_t>(*bit_count / 8 % kBlockSize);
  *bit_count += static_cast<uint64_t>(length) * 8;
  size_t i = 0;
  if (used + length >= kBlockSize) {
    i = kBlockSize - used;
    memcpy(buffer + used, data, i);
    transform(buffer);
    for (; i + kBlockSize <= length; i += kBlockSize) transform(data + i);
    used = 0;
  }
  memcpy(buffer + used, data + i, length - i);
}

// `length_bytes` is the bit count as the digest encodes it.
template <typename Transform>
void Finish(uint64_t* bit_count, unsigned char* buffer, const unsigned char length_bytes[8],
            Transform transform) {
  static const unsigned char kPad[kBlockSize] = {0x80};
  const size_t used = static_cast<size_t>(*bit_count / 8 % kBlockSize);
  const size_t pad = used < 56 ? 56 - used : 120 - used;
  Absorb(bit_count, buffer, kPad, static_cast<uint32_t>(pad), transform);
  Absorb(bit_count, buffer, length_bytes, 8, transform);
}

}  // namespace hash_blocks
}  // namespace ZORVIK_NET_NAMESPACE

#endif  // ZORVIK_NET_HASH_BLOCKS_H_
