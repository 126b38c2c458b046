// The audio format record the decoder and renderer and the recording-set
// probe share.
#ifndef ZORVIK_PLAYBACK_AUDIO_DESCRIPTOR_H_
#define ZORVIK_PLAYBACK_AUDIO_DESCRIPTOR_H_

#include <cstddef>
#include <cstdint>

namespace zorvik {

struct SAudioDescriptor {
  uint32_t uFormat;  // 15 AAC in ADTS frames, 1 PCM
  uint32_t uSampleRate;
  uint32_t uBitsPerSample;
  uint32_t uChannels;
};
static_assert(sizeof(SAudioDescriptor) == 16 && offsetof(SAudioDescriptor, uChannels) == 12,
              "four uint32 in order");

}  // namespace zorvik

#endif  // ZORVIK_PLAYBACK_AUDIO_DESCRIPTOR_H_
