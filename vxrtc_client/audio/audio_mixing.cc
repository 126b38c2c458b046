/*
 * Mixes two 16-bit PCM buffers sample by sample into the first; a trailing odd byte is left
 * untouched.
 */
#include "vxrtc_client/audio/audio_mixing.h"

#include <cstring>

namespace vxrtc_client {

void MixInto(uint8_t* dst, const uint8_t* src, size_t bytes) {
  for (size_t i = 0; i + 1 < bytes; i += 2) {
    int16_t a, b;
    memcpy(&a, dst + i, 2);
    memcpy(&b, src + i, 2);
    const int16_t m = MixSamples(a, b);
    memcpy(dst + i, &m, 2);
  }
}

}  // namespace vxrtc_client
