#include "zorvik/rtmp/rc4.h"

#include <utility>

namespace zorvik::rtmp {

void Rc4Setup(Rc4State* state, const uint8_t* key, size_t key_len) {
  for (int k = 0; k < 256; ++k) state->s[k] = static_cast<uint8_t>(k);
  uint8_t j = 0;
  for (int k = 0; k < 256; ++k) {
    j = static_cast<uint8_t>(j + state->s[k] + key[k % key_len]);
    std::swap(state->s[k], state->s[j]);
  }
  state->i = 0;
  state->j = 0;
}

void Rc4Crypt(Rc4State* state, size_t n, const uint8_t* in, uint8_t* out) {
  uint8_t i = state->i, j = state->j;
  uint8_t* s = state->s;
  for (size_t k = 0; k < n; ++k) {
    i = static_cast<uint8_t>(i + 1);
    j = static_cast<uint8_t>(j + s[i]);
    std::swap(s[i], s[j]);
    out[k] = in[k] ^ s[static_cast<uint8_t>(s[i] + s[j])];
  }
  state->i = i;
  state->j = j;
}

}  // namespace zorvik::rtmp
