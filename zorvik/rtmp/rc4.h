// RC4 key stream of an encrypted RTMP connection (the peer requires it).
#ifndef ZORVIK_RTMP_RC4_H_
#define ZORVIK_RTMP_RC4_H_

#include <cstddef>
#include <cstdint>

namespace zorvik::rtmp {

struct Rc4State {
  uint8_t s[256];
  uint8_t i;
  uint8_t j;
};

void Rc4Setup(Rc4State* state, const uint8_t* key, size_t key_len);
// XORs the next n key-stream bytes onto in; in and out may be the same.
void Rc4Crypt(Rc4State* state, size_t n, const uint8_t* in, uint8_t* out);

}  // namespace zorvik::rtmp

#endif  // ZORVIK_RTMP_RC4_H_
