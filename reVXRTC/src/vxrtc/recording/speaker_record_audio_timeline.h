#ifndef VXRTC_RECORDING_SPEAKER_RECORD_AUDIO_TIMELINE_H_
#define VXRTC_RECORDING_SPEAKER_RECORD_AUDIO_TIMELINE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vxrtc {

// The recorded audio is AAC at 48 kHz, 1024 samples a frame: 21333.3 us.
// Output times are counted in whole frames, so a long recording does not
// drift by the third of a microsecond each frame leaves out.

// Start of frame `frames` (0-based) after a time origin, in microseconds.
int64_t AacFrameTimeUs(int64_t frames);

// The frame a time `elapsed_us` after the origin falls into (0 for times
// before it); AacFrameSlot(AacFrameTimeUs(n)) is n.
int64_t AacFrameSlot(int64_t elapsed_us);

// An ADTS frame that decodes to silence, with the stream parameters of the
// ADTS frame `adts` (AAC object type, sampling rate, channels). False when
// `adts` is no ADTS frame or has a channel layout other than mono or stereo.
bool MakeSilentAdtsFrame(const uint8_t* adts, size_t size, std::vector<uint8_t>* silent);

}  // namespace vxrtc

#endif  // VXRTC_RECORDING_SPEAKER_RECORD_AUDIO_TIMELINE_H_
