#ifndef VXRTC_CLIENT_PLATFORM_VXOPUS_AUDIO_LEVEL_H_
#define VXRTC_CLIENT_PLATFORM_VXOPUS_AUDIO_LEVEL_H_

#include <cstddef>
#include <cstdint>

namespace vxopus {

// Audio level of 16-bit PCM as the engine reads it (RFC 6464): the RMS
// level in -dBov against full scale 32768, rounded, 0 (loudest) to 127
// (silence).
uint8_t AudioLevel(const int16_t* pcm, size_t count);

}  // namespace vxopus

#endif  // VXRTC_CLIENT_PLATFORM_VXOPUS_AUDIO_LEVEL_H_
